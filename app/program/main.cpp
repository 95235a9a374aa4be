// The navigator's program entry.
#include "app/shell.h"

int main(int argc, char** argv) { return QuillmereMain(argc, argv); }

// The command-line parser on arbitrary text (command lines and hand-over files).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the hand-over content ends at a NUL
  CommandLineValues values;
  MapString keyword;
  ParseCommandLineText(text.c_str(), values, keyword);
  return 0;
}

// loadwell: the desktop map installer.
#include "desktop/installer/loadwell.h"
#include "platform/base/storage.h"
#include "platform/ui/window.h"

int main(int argc, char** argv) {
  // The command line is ours alone: no argument is given to the window system.
  MapString line = JoinArguments(argc, argv);
  InitUserInterface();
  std::string folder = platform::ExecutableFolder();
  if (folder.empty()) folder = "/";
  MapString queue = QueueDirectoryFor(folder.c_str());
  return RunInstaller(line.c_str(), folder.c_str(), queue.c_str());
}

// loadwell: the desktop map installer.
#include <cstdio>

#include "desktop/installer/loadwell.h"
#include "platform/base/storage.h"
#include "platform/ui/window.h"

int main(int argc, char** argv) {
  // Without a screen there is nobody to ask (started at connection time before
  // the session's display is known, for instance): the queue waits.
  if (platform::Environment("DISPLAY").empty() && platform::Environment("WAYLAND_DISPLAY").empty() &&
      platform::Environment("QT_QPA_PLATFORM").empty()) {
    std::fprintf(stderr, "loadwell: no display to show the installer on\n");
    return 1;
  }
  // The command line is ours alone: no argument is given to the window system.
  MapString line = JoinArguments(argc, argv);
  InitUserInterface();
  const std::string folder = platform::ExecutableFolder();
  const char* directory = folder.empty() ? "/" : folder.c_str();
  MapString queue = QueueDirectoryFor(directory);
  return RunInstaller(line.c_str(), directory, queue.c_str());
}

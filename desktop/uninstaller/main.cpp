// qremover (installed as "uninstall"): the desktop uninstaller.
#include "desktop/uninstaller/qremover.h"
#include "platform/base/process.h"
#include "platform/ui/window.h"

int main() {
  InitUserInterface();
  return RunRemover(platform::ExecutablePath().c_str());
}

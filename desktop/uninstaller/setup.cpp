// qmsetup: what a desktop install registers for the uninstaller and the map
// file type, in the user's registry store. Run by the install step:
//   qmsetup DESKTOP-FOLDER PREFIX
// The ".mlp" type is taken only when no other program has claimed it.
#include <cstdio>
#include <string>

#include "platform/base/registry.h"
#include "desktop/uninstaller/qremover.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '/' || argv[2][0] != '/') {
    std::fprintf(stderr, "usage: qmsetup DESKTOP-FOLDER PREFIX\n");
    return 2;
  }
  const std::string folder = argv[1], prefix = argv[2];
  using namespace platform;
  bool ok = RegSetString(RegLocalMachine, kUninstallKey, "UninstallString", (folder + "/uninstall").c_str());
  ok = RegSetString(RegLocalMachine, kUninstallKey, "DisplayName", "Quillmere") && ok;
  std::string type;
  RegGetString(RegClassesRoot, ".mlp", "", type);
  if (type.empty() || type == "quilmmap") {
    ok = RegSetString(RegClassesRoot, ".mlp", "", "quilmmap") && ok;
    ok = RegSetString(RegClassesRoot, "quilmmap", "", "Quillmere Map") && ok;
    ok = RegSetString(RegClassesRoot, "quilmmap", kDesktopEntryValue,
                      (prefix + "/share/applications/" + kDesktopEntryName).c_str()) && ok;
    ok = RegSetString(RegClassesRoot, "quilmmap", kMimePackageValue,
                      (prefix + "/share/mime/packages/" + kMimePackageName).c_str()) && ok;
    ok = RegSetString(RegClassesRoot, "quilmmap\\shell\\open\\command", "",
                      ("\"" + folder + "/loadwell\" -f \"%1\"").c_str()) && ok;
  }
  return ok ? 0 : 1;
}

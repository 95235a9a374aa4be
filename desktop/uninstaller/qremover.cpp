// The uninstaller's two stages.
#include "desktop/uninstaller/qremover.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/filesys.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"
#include "platform/ui/dialog.h"

// The code uninstalls in two runs of one program, told apart by the name it was started under.
// RunRemover fills the shared state and picks the stage. The first stage asks, copies the
// executable into a private temporary folder and starts the copy; the second deletes registry
// keys, then the files, then the folder, after which the copy removes itself. The installation
// folder has to be read before the second stage, because that stage deletes the key naming it.
RemoverState remover;

const char* const kRemoverCaption = "Quillmere Uninstall";
const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere";
const char* const kTempFolderPrefix = "quillmere-remove-";
const char* const kDesktopEntryValue = "DesktopEntry";
const char* const kDesktopEntryName = "quillmere-loadwell.desktop";
const char* const kMimePackageValue = "MimePackage";
const char* const kMimePackageName = "quillmere.xml";

void (*removerSleepHook)(uint32_t milliseconds) = nullptr;
bool (*removerStartHook)(const char* path) = nullptr;
bool (*removerDeleteHook)(const char* path) = nullptr;

namespace {

namespace fs = std::filesystem;

// Only A to Z are folded, so the locale plays no part. Equality is tested before the terminator,
// so a mere prefix does not match.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

const char* NameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// One message box: the folder, the step that failed with the system's text
// for the error, and an extra text.
void ReportError(const char* step, int error, const char* extra) {
  MapString text = MapString("Unable to delete directory: '") + remover.installDirectory + "'. ";
  if (step) {
    text += step;
    text += "failed. ";
    text += platform::ErrorText(error).c_str();
  }
  if (extra) text += extra;
  ShowMessageBoxUtf8(nullptr, 2, kRemoverCaption, text.c_str());
}

void Pause(uint32_t milliseconds) {
  if (removerSleepHook)
    removerSleepHook(milliseconds);
  else
    platform::SleepMs(milliseconds);
}

bool DeleteOne(const char* path) {
  if (removerDeleteHook) return removerDeleteHook(path);
  // Cleared so that the error reported later cannot be a leftover from an earlier call.
  errno = 0;
  return std::remove(path) == 0;
}

int StageOne() {
  if (!ShowMessageBoxUtf8(nullptr, 3, kRemoverCaption, "Do you want to remove Quillmere from the Desktop Computer?"))
    return 0;
  if (!platform::SetCurrentFolder(platform::SystemFolder().c_str())) {
    ReportError("SetCurrentDirectory", errno, nullptr);
    return 0;
  }
  const std::string temp = platform::TemporaryFolder();
  // A private folder of our own: nobody else can put a program under the
  // name that is started next.
  std::vector<char> folder;
  if (!temp.empty()) {
    // The prefix is appended directly, so the temporary folder's path has to end in "/".
    // RemoveOwnCopy relies on the same form.
    std::string pattern = temp + kTempFolderPrefix + "XXXXXX";
    folder.assign(pattern.begin(), pattern.end());
    folder.push_back(0);
  }
  if (folder.empty() || !platform::MakePrivateFolder(folder.data())) {
    // Without a temporary folder no call has failed yet, so errno would mean nothing and ENOENT
    // takes its place.
    ReportError("GetTemp", temp.empty() ? ENOENT : errno, nullptr);
    return 0;
  }
  // The copy's name is what makes RunRemover choose the second stage; under another name it would
  // just exit with 0.
  const std::string copy = std::string(folder.data()) + "/qremover";
  if (!platform::CopyProgram(remover.executable.c_str(), copy.c_str())) {
    // Reported before the folder is removed, because that call may change errno.
    ReportError("CopyFile", errno, nullptr);
    platform::RemoveFolder(folder.data());
    return 0;
  }
  const bool started =
      removerStartHook ? removerStartHook(copy.c_str()) : platform::StartDetachedProgram(copy.c_str());
  if (!started) ReportError("CreateProcess", errno, nullptr);
  return 0;
}

// The stage-two copy removes itself and the private folder it runs from.
void RemoveOwnCopy() {
  const std::string self = remover.executable.c_str();
  const std::string folder = self.substr(0, self.rfind('/'));
  const std::string temp = platform::TemporaryFolder();
  const std::string folderName = folder.substr(folder.rfind('/') + 1);
  // A program run from elsewhere stays. With "/tmp/" as the temporary folder,
  // "/tmp/quillmere-remove-a1b2c3/qremover" passes, while "/opt/x/qremover" does not.
  if (temp.empty() || folder != temp + folderName ||
      folderName.compare(0, std::strlen(kTempFolderPrefix), kTempFolderPrefix) != 0)
    return;
  platform::RemoveFile(self.c_str());
  platform::RemoveFolder(folder.c_str());
}

int StageTwo() {
  // The file type belongs to us only while ".mlp" names our type.
  std::string type;
  platform::RegGetString(platform::RegClassesRoot, ".mlp", "", type);
  if (type.size() > 199) type.resize(199);
  if (EqualsIgnoringCase(type.c_str(), "quilmmap")) {
    // Only the files of our own names that the key points at.
    const char* const forms[][2] = {{kDesktopEntryValue, kDesktopEntryName}, {kMimePackageValue, kMimePackageName}};
    for (const auto& form : forms) {
      std::string path;
      if (platform::RegGetString(platform::RegClassesRoot, "quilmmap", form[0], path) && path[0] == '/' &&
          std::strcmp(NameOf(path.c_str()), form[1]) == 0)
        platform::RemoveFile(path.c_str());
    }
    RemoveKeyTree(platform::RegClassesRoot, ".mlp");
    RemoveKeyTree(platform::RegClassesRoot, "quilmmap");
  }
  // From here on the registry no longer tells where the installation is; the rest works from the
  // folder already held in the state.
  RemoveKeyTree(platform::RegLocalMachine, kUninstallKey);
  RemoveKeyTree(platform::RegLocalMachine, "SOFTWARE\\Quillmere");
  RemoveKeyTree(platform::RegCurrentUser, "Software\\QuillmereSoft\\Loadwell");

  StringList files;
  std::error_code ec;
  // A folder that cannot be listed yields no files here, and the error surfaces when its removal
  // fails below.
  for (fs::directory_iterator it(remover.installDirectory.c_str(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kindError;
    if (it->is_directory(kindError)) {
      if (name[0] == '.') continue;
      // The listing is finished before the first deletion, so this check and the file count both
      // stop with the folder's files untouched.
      ReportError(nullptr, 0, "Contains subdirectory");
      return 0;
    }
    files.Add((remover.installDirectory + "/" + name.c_str()).c_str());
  }
  if (files.count > 10) {
    ReportError(nullptr, 0, "Too many Files");
    return 0;
  }
  for (int32_t i = 0; i < files.count; i++) {
    int attempt = 1;
    while (!DeleteOne(files[i])) {
      // Ten tries with nine pauses, up to 2.7 seconds for one file. The limit is tested before
      // pausing, so errno still belongs to the failed deletion.
      if (attempt == 10) {
        ReportError("DeleteFile", errno, nullptr);
        return 0;
      }
      attempt++;
      Pause(300);
    }
  }
  if (!platform::RemoveFolder(remover.installDirectory.c_str())) {
    ReportError("RemoveDirectory", errno, nullptr);
    return 0;
  }
  return 1;
}

}  // namespace

MapString InstallDirectoryFromRegistry() {
  std::string value;
  platform::RegGetString(platform::RegLocalMachine, kUninstallKey, "UninstallString", value);
  if (value.size() > 299) value.resize(299);
  // "/opt/quillmere/uninstall" gives "/opt/quillmere". "/uninstall" gives an empty text, which
  // RunRemover takes as nothing to remove.
  size_t slash = value.rfind('/');
  if (slash == std::string::npos) return MapString();
  return MapString(value.substr(0, slash).c_str());
}

bool RemoveKeyTree(int root, const char* key) {
  const auto r = platform::RegistryRoot(root);
  if (!platform::RegKeyExists(r, key)) return false;
  std::vector<std::string> subKeys;
  // Each pass removes the first sub-key and reads the list again, since the deletion changed it.
  // With 100 sub-keys the key itself can still go; with 101 one is left and the result is false.
  for (int i = 0; i < 100; i++) {
    subKeys.clear();
    if (!platform::RegSubKeys(r, key, subKeys) || subKeys.empty()) break;
    if (!RemoveKeyTree(root, (std::string(key) + "\\" + subKeys[0]).c_str())) return false;
  }
  subKeys.clear();
  platform::RegSubKeys(r, key, subKeys);
  if (!subKeys.empty()) return false;
  return platform::RegDeleteKey(r, key);
}

int RunRemover(const char* executablePath) {
  if (!executablePath || !*executablePath) return 0;
  remover.executable = executablePath;
  remover.installDirectory = InstallDirectoryFromRegistry();
  if (remover.installDirectory.IsEmpty()) return 0;
  const char* name = NameOf(executablePath);
  if (EqualsIgnoringCase(name, "uninstall")) return StageOne();
  if (EqualsIgnoringCase(name, "qremover")) {
    // The code is kept so that the temporary copy is cleaned up whether or not the removal
    // succeeded.
    const int code = StageTwo();
    RemoveOwnCopy();
    return code;
  }
  return 0;
}

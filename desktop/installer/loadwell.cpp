// The map installer's run: start-up, the modes, sending a file to the
// handheld, the queue of files kept for the next connection, the automatic
// start on connection.
#include "desktop/installer/loadwell.h"

#include <cerrno>
#include <cstring>

#include "platform/base/filesys.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"
#include "platform/base/storage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

// Runs one installer session: it reads the mode and path from the command line, opens the device
// link, and then sends a single map or the whole queue. All steps share the global installer
// state, so RunInstaller must set up the folders and the link before the others are used. A map
// that cannot be sent is copied to the queue folder, and an automatic start is registered both in
// the registry and as a systemd user path unit. That start runs mode c, which sends the queue and
// removes the registration once it gets through the whole queue.
InstallerState installer;

const char* const kInstallerCaption = "Quillmere Map Installer";
const char* const kDefaultTarget = "/Program Files/Quillmere";
const char* const kInstallerKey = "Software\\QuillmereSoft\\Loadwell";
const char* const kAutoStartKey = "SOFTWARE\\Microsoft\\Windows CE Services\\AutoStartOnConnect";
const char* const kAutoStartValue = "QuillmereCopy";
const char* const kInstallerName = "loadwell";
// Differs from ".mlp" so that the queue scan finds only kept copies; SendFile puts ".mlp" back on
// the device's copy.
const char* const kQueuedExtension = ".mlx";

// When set, it takes the place of running systemctl. It gets the null-terminated arguments without
// "systemctl --user" and returns true for success.
bool (*systemctlHook)(const char* const* arguments) = nullptr;

namespace {

const char* const kPathUnit = "quillmere-loadwell.path";
const char* const kServiceUnit = "quillmere-loadwell.service";

// Folds only ASCII letters; other bytes, including those of UTF-8 characters, must match exactly.
// If one text ends first, its zero differs from the other's character, so neither is read past its
// end.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

bool EndsWithIgnoringCase(const char* text, const char* end) {
  size_t n = std::strlen(text), m = std::strlen(end);
  // The length test comes first, because text + n - m would point before the text when it is
  // shorter than the ending.
  return n >= m && EqualsIgnoringCase(text + n - m, end);
}

// The name after the last "/".
const char* FileNameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void ShowSystemError(const char* path, int error) {
  ShowMessageBoxUtf8(nullptr, 2, FileNameOf(path), platform::ErrorText(error).c_str());
}

// Opens the file to be sent and takes its size; false (after the message)
// when it cannot be read.
bool OpenWholeFile(const char* path) {
  installer.file.close();
  // Cleared so that an old error is not reported if the open fails without setting errno; ENOENT
  // stands in then.
  errno = 0;
  int fd = platform::OpenForRead(path);
  if (fd < 0) {
    ShowSystemError(path, errno ? errno : ENOENT);
    return false;
  }
  int64_t length = platform::FileLength(fd);
  if (length < 0) {
    ShowSystemError(path, errno ? errno : EIO);
    platform::CloseFile(fd);
    return false;
  }
  // The shared file is filled in only after both steps succeeded, so after a failure it stays
  // closed.
  installer.file.handle = fd;
  installer.file.size = length;
  return true;
}

bool Systemctl(const char* const* arguments) {
  if (systemctlHook) return systemctlHook(arguments);
  const char* argv[8] = {"systemctl", "--user"};
  int n = 2;
  // Stops at seven entries to keep the last of the eight slots for the null, which leaves room for
  // five arguments after "systemctl --user".
  for (const char* const* a = arguments; *a && n < 7; a++) argv[n++] = *a;
  argv[n] = nullptr;
  return platform::RunProgramAndWait(argv) == 0;
}

// Asks for the manager's environment because that needs a reply from the running user manager but
// changes nothing.
bool UserManagerAnswers() {
  const char* args[] = {"show-environment", nullptr};
  return Systemctl(args);
}

// A text that systemd reads as one quoted word, specifiers and variables kept
// literal; false when it holds characters a unit file cannot carry.
bool QuoteForUnit(const char* text, MapString& out) {
  // On false, out holds only the part built so far, so callers use it only after true. For
  // example, a"b% becomes "a\"b%%" with its outer quotes.
  out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    if (*p < 32 || *p == 127) return false;
    if (*p == '"' || *p == '\\') out += '\\';
    if (*p == '%') out += '%';
    if (*p == '$') out += '$';
    out += char(*p);
  }
  out += '"';
  return true;
}

// systemd takes only absolute paths without control characters, quotes and
// backslashes for the program it runs and the path it watches.
bool UnitSafePath(const char* path) {
  if (!path || path[0] != '/') return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; p++)
    if (*p < 32 || *p == 127 || *p == '"' || *p == '\'' || *p == '\\') return false;
  return true;
}

MapString UnitPath(const char* name) { return UserUnitFolder() + name; }

// Writes and enables the path unit that runs the installer in mode c when the
// device folder appears; nothing when no user manager answers.
void RegisterPathUnit() {
  const std::string device = platform::DeviceFolder();
  MapString program = installer.programDirectory + kInstallerName;
  // Checked before anything is written, so a path that systemd would refuse leaves no unit files
  // behind.
  if (!UnitSafePath(device.c_str()) || !UnitSafePath(program.c_str())) return;
  if (!UserManagerAnswers()) return;
  MapString folder = UserUnitFolder();
  if (!platform::MakeFolders(folder.c_str())) return;
  MapString pathText = PathUnitText(device.c_str());
  MapString serviceText = ServiceUnitText(program.c_str(), device.c_str());
  MapString servicePath = UnitPath(kServiceUnit), pathPath = UnitPath(kPathUnit);
  // The service is written first, so the path unit is never on disk naming a service that could
  // not be written.
  if (!platform::WriteFileAtomically(servicePath.c_str(), serviceText.c_str(), size_t(serviceText.Length())) ||
      !platform::WriteFileAtomically(pathPath.c_str(), pathText.c_str(), size_t(pathText.Length())))
    return;
  const char* reload[] = {"daemon-reload", nullptr};
  const char* enable[] = {"enable", "--now", kPathUnit, nullptr};
  // The manager has to reload before it knows the new files; enable --now then both links the unit
  // for later logins and starts watching at once.
  Systemctl(reload);
  Systemctl(enable);
}

void UnregisterPathUnit() {
  MapString pathPath = UnitPath(kPathUnit), servicePath = UnitPath(kServiceUnit);
  if (!platform::PathExists(pathPath.c_str()) && !platform::PathExists(servicePath.c_str())) return;
  const bool manager = UserManagerAnswers();
  if (manager) {
    // Disabling comes before the files are removed, because systemctl needs the unit file's
    // [Install] section to undo the links. Without a manager the files are still deleted.
    const char* disable[] = {"disable", "--now", kPathUnit, nullptr};
    Systemctl(disable);
  }
  platform::RemoveFile(pathPath.c_str());
  platform::RemoveFile(servicePath.c_str());
  if (manager) {
    const char* reload[] = {"daemon-reload", nullptr};
    Systemctl(reload);
  }
}

// Mode f, g or h: one file.
void InstallOneFile() {
  const char* path = installer.filePath.c_str();
  if (!IsMapFilePath(path)) return;
  if (!OpenWholeFile(path)) return;
  if (installer.file.empty()) return;
  // A short wait: if the device does not answer within 250 ms, the map goes to the queue instead.
  WaitForLink(250);
  if (installer.mode == 'f' && !ConfirmDownload()) return;
  int sent = installer.linkUp ? SendFile(installer.file, false) : -1;
  // Only -1, meaning no link or a failed transfer, leads to the queue. 1 means sent and 0 means
  // the user declined, so neither is kept for later.
  if (sent != -1) return;
  // "/maps/Ohio.mlp" is kept as "Ohio.mlx" in the queue folder; a second map with the same base
  // name gets the same queue path.
  MapString queued = installer.queueDirectory + BaseNameOf(path) + kQueuedExtension;
  errno = 0;
  if (!platform::CopyFileAtomically(queued.c_str(), installer.file.handle, installer.file.size)) {
    ShowSystemError(queued.c_str(), errno ? errno : EIO);
    return;
  }
  RegisterAutoStart();
  if (installer.mode == 'h')
    ShowMessageBoxUtf8(nullptr, 2, kInstallerCaption, "Map File(s) will be installed on next Connection.");
}

// Mode c: every queued file.
void SendQueuedFiles() {
  StringList queue;
  std::vector<platform::FolderEntry> entries;
  platform::ListFolder(installer.queueDirectory.c_str(), entries);
  for (const platform::FolderEntry& e : entries)
    if (!e.isFolder && EndsWithIgnoringCase(e.name.c_str(), kQueuedExtension))
      queue.Add((installer.queueDirectory + e.name.c_str()).c_str());
  // Sorted so that the sending order does not depend on the order in which the folder is listed.
  queue.Sort();
  // No connection within ten seconds leaves the queue and the automatic start in place for the
  // next time.
  if (!WaitForLink(10000)) return;
  if (queue.count == 0) {
    UnregisterAutoStart();
    return;
  }
  for (int32_t i = 0; i < queue.count; i++) {
    installer.filePath = queue[i];
    const bool read = OpenWholeFile(queue[i]);
    // -1 ends the run with this file, the later ones and the registration untouched, so the next
    // connection resumes here. Every other outcome, including a declined or unreadable file, goes
    // on to remove the queued copy.
    if (read && !installer.file.empty() && SendFile(installer.file, false) == -1) return;
    installer.file.close();
    if (!platform::RemoveFile(queue[i]) || platform::PathExists(queue[i]))
      ShowSystemError(queue[i], errno ? errno : EACCES);
  }
  UnregisterAutoStart();
}

}  // namespace

void FileSource::close() {
  platform::CloseFile(handle);
  // Resetting the handle keeps a second close from closing a descriptor number that may have been
  // reused by then.
  handle = -1;
  size = 0;
}

// The mode is the character after the first "-", and the path is all the rest after blanks, so "-f
// /my maps/Ohio.mlp" gives 'f' and "/my maps/Ohio.mlp". Spaces and later dashes stay in the path.
// With no dash the mode is 0 and the path empty.
void ParseInstallerCommandLine(const char* line, char& mode, MapString& path) {
  mode = 0;
  path.Clear();
  const char* dash = line ? std::strchr(line, '-') : nullptr;
  if (!dash) return;
  mode = dash[1];
  if (!mode) return;
  const char* p = dash + 2;
  while (*p && static_cast<unsigned char>(*p) < '!') p++;
  path = p;
}

// Joins with single spaces and no quoting, which is enough because ParseInstallerCommandLine takes
// everything after the mode as one path.
MapString JoinArguments(int argc, char** argv) {
  MapString line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

bool IsMapFilePath(const char* path) {
  const size_t n = std::strlen(path);
  // Looks for the last dot among the final five characters only, since ".mlp" needs four.
  // "/maps/Ohio.MLP" is accepted; a dot further back can't start a matching ending.
  for (size_t i = n; i > 0 && i + 4 >= n; i--) {
    if (path[i - 1] != '.') continue;
    if (path[i] == '/' || path[i] == '\\') return false;
    return EqualsIgnoringCase(path + i - 1, ".mlp");
  }
  return false;
}

// Cuts at the last dot of the name only, so "/a.b/Ohio.v2.mlp" gives "Ohio.v2" and dots in folder
// names don't matter.
MapString BaseNameOf(const char* path) {
  const char* name = FileNameOf(path);
  const char* dot = std::strrchr(name, '.');
  MapString r;
  r.Assign(name, int32_t(dot ? dot - name : int32_t(std::strlen(name))));
  return r;
}

bool WaitForLink(uint32_t milliseconds) {
  if (installer.linkUp) return true;
  if (!installer.linkInitialised) return false;
  // A timeout keeps the link initialised, so a later call can wait again.
  if (!platform::DeviceWaitEvent(installer.init, milliseconds)) return false;
  if (installer.init.result == 0) {
    installer.linkUp = true;
    return true;
  }
  // The link attempt finished with an error. It is released here and the flag cleared, so later
  // calls return at once and RunInstaller does not release it twice.
  platform::DeviceUninit(installer.init);
  installer.linkInitialised = false;
  return false;
}

bool TargetFolderExists(const char* folder) {
  if (!installer.linkUp) return true;
  platform::DeviceFindData found;
  return platform::DeviceFindFirst(folder, found) && found.isFolder;
}

// Returns 1 when sent, 0 when the user declined a folder or an overwrite, and -1 without a link or
// after a failure. The name on the device comes from installer.filePath, not from the file
// argument, so both must belong to the same map.
int SendFile(const FileSource& file, bool overwrite) {
  const size_t size = size_t(file.size);
  MapString name = BaseNameOf(installer.filePath.c_str());
  MapString status = MapString("Sending: ") + name;
  if (!installer.linkUp) return -1;
  if (!TargetFolderExists(installer.targetFolder.c_str()) && !AskTargetFolder()) return 0;
  // Built only after the folder check, because AskTargetFolder may have changed targetFolder.
  MapString remote = installer.targetFolder + "/" + name + ".mlp";
  int handle = platform::DeviceCreateFile(remote.c_str(), overwrite);
  if (handle < 0 && !overwrite && errno == EEXIST) {
    platform::DeviceFindData found;
    if (platform::DeviceFindFirst(remote.c_str(), found) && !found.isFolder) {
      MapString question = MapString("Overwrite existing file: '") + remote + "' ?";
      // The second call passes overwrite as true, which skips this branch, so the question is
      // asked once at most.
      if (ShowMessageBoxUtf8(nullptr, 3, kInstallerCaption, question.c_str())) return SendFile(file, true);
      return 0;
    }
  }
  size_t written = 0;
  if (handle >= 0) {
    while (written < size) {
      const size_t chunk = size - written < kChunkSize ? size - written : size_t(kChunkSize);
      // Shows what was written before this chunk: 250,000 of 1,000,000 bytes gives 25. Inside the
      // loop the value stays below 100, and a size of 0 never reaches the division. The 64-bit
      // product avoids overflow where size_t has 32 bits.
      UpdateProgress(int(uint64_t(written) * 100 / size), status.c_str(), kInstallerCaption);
      int64_t n = platform::DeviceWriteFromFile(handle, file.handle, int64_t(written), chunk);
      if (n > 0) written += size_t(n);
      // A short or failed write ends the loop, leaving written below size, so the copy counts as
      // incomplete.
      if (n < int64_t(chunk)) break;
    }
  }
  // The progress box is closed before a failure message can appear.
  UpdateProgress(101, nullptr, nullptr);
  const bool complete = handle >= 0 && written == size;
  // The copy takes its name only when whole; otherwise nothing of it stays.
  const bool kept = handle >= 0 && platform::DeviceCloseFile(handle, complete);
  if (complete && kept) return 1;
  MapString message = MapString("Unable to Create: ") + remote;
  ShowMessageBoxUtf8(nullptr, 1, kInstallerCaption, message.c_str());
  return -1;
}

void RegisterAutoStart() {
  // The folder is joined without a separator and so must end in "/": "/opt/q/" gives
  // "/opt/q/loadwell" in quotes, followed by -c. The quotes keep a folder with spaces in one
  // piece.
  MapString data = MapString("\"") + installer.programDirectory + kInstallerName + "\" -c";
  platform::RegSetString(platform::RegLocalMachine, kAutoStartKey, kAutoStartValue, data.c_str());
  RegisterPathUnit();
}

void UnregisterAutoStart() {
  platform::RegCreateKey(platform::RegLocalMachine, kAutoStartKey);
  platform::RegDeleteValue(platform::RegLocalMachine, kAutoStartKey, kAutoStartValue);
  UnregisterPathUnit();
}

// Looks at the registry value only, not at the systemd units.
bool AutoStartRegistered() {
  std::string value;
  return platform::RegGetString(platform::RegLocalMachine, kAutoStartKey, kAutoStartValue, value);
}

MapString UserUnitFolder() {
  std::string config = platform::Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require, and ~/.config is used.
  // Without HOME either, the result is empty.
  if (config.empty() || config[0] != '/') {
    std::string home = platform::Environment("HOME");
    if (home.empty()) return MapString();
    config = home + "/.config";
  }
  return MapString(config.c_str()) + "/systemd/user/";
}

MapString PathUnitText(const char* device) {
  MapString text = "[Unit]\nDescription=Quillmere Map Installer: send the kept maps when the device is connected\n\n[Path]\nPathExists=";
  for (const char* p = device; *p; p++) {
    // "%" starts a specifier in unit files, so it is doubled to stay a plain character.
    if (*p == '%') text += '%';
    text += *p;
  }
  text += "\nUnit=";
  text += kServiceUnit;
  // PathExists stays true while the device folder is there, so a finished service could be started
  // again at once; the limit allows three starts within 60 seconds.
  text += "\nTriggerLimitIntervalSec=60\nTriggerLimitBurst=3\n\n[Install]\nWantedBy=default.target\n";
  return text;
}

MapString ServiceUnitText(const char* program, const char* device) {
  MapString text = "[Unit]\nDescription=Quillmere Map Installer: send the kept maps\n\n[Service]\nType=oneshot\n";
  MapString quoted;
  if (QuoteForUnit((std::string("QUILLMERE_DEVICE=") + device).c_str(), quoted)) {
    text += "Environment=";
    text += quoted;
    text += "\n";
  }
  // Passed on so that the started run finds the same unit folder through UserUnitFolder and can
  // remove these units afterwards.
  std::string config = platform::Environment("XDG_CONFIG_HOME");
  if (!config.empty() && QuoteForUnit(("XDG_CONFIG_HOME=" + config).c_str(), quoted)) {
    text += "Environment=";
    text += quoted;
    text += "\n";
  }
  // The display variables let the started run open its dialogs on the user's desktop.
  text += "PassEnvironment=DISPLAY WAYLAND_DISPLAY XAUTHORITY\nExecStart=";
  if (QuoteForUnit(program, quoted)) text += quoted;
  text += " -c\n";
  return text;
}

// Pads to three places so the text keeps its length: 7 gives two blanks and "7% done", 42 gives
// one blank and "42% done", and 100 or more gives "100% done".
MapString PercentText(int percent) {
  MapString text;
  if (percent >= 100) {
    text = "100";
  } else {
    text += ' ';
    text += percent >= 10 ? char('0' + percent / 10) : ' ';
    text += char('0' + percent % 10);
  }
  text += "% done";
  return text;
}

// Prefers the program folder; if that is not writable, it uses a "loadwell/" folder under the
// platform's program folder, created on demand. The result is joined directly with file names, so
// the folder passed in must end in "/".
MapString QueueDirectoryFor(const char* programDirectory) {
  if (platform::FolderWritable(programDirectory)) return MapString(programDirectory);
  std::string data = platform::ProgramFolder();
  if (data.empty()) return MapString(programDirectory);
  data += "loadwell/";
  platform::MakeFolders(data.c_str());
  return MapString(data.c_str());
}

// Returns 0 whatever happened; failures are reported only in message boxes.
int RunInstaller(const char* commandLine, const char* programDirectory, const char* queueDirectory) {
  installer.programDirectory = programDirectory && *programDirectory ? programDirectory : "/";
  installer.queueDirectory = queueDirectory && *queueDirectory ? queueDirectory : installer.programDirectory.c_str();
  installer.linkUp = false;
  installer.linkInitialised = false;
  installer.file.close();
  ParseInstallerCommandLine(commandLine, installer.mode, installer.filePath);

  installer.mutex = platform::AcquireNamedLock("QUILLMEREMIQ");

  std::string target;
  platform::RegGetString(platform::RegCurrentUser, kInstallerKey, "Target", target);
  if (target.empty()) {
    target = kDefaultTarget;
    // Stores the default on the first run, so later runs find a target there.
    platform::RegSetString(platform::RegCurrentUser, kInstallerKey, "Target", target.c_str());
  }
  installer.targetFolder = target.c_str();

  installer.init = platform::DeviceLinkInit();
  if (!platform::DeviceInitEx(installer.init)) {
    ShowMessageBoxUtf8(nullptr, 1, kInstallerCaption, "RAPI Init Failed");
  } else {
    installer.linkInitialised = true;
    switch (installer.mode) {
      case 's':
        if (AskVoiceOutput()) {
          installer.filePath = installer.programDirectory + "zEdaze.mlp";
          // Mode g sends without the confirm box and queues without the closing notice, which fits
          // here because the voice dialog has already asked.
          installer.mode = 'g';
          InstallOneFile();
        }
        break;
      case 'f':
      case 'g':
      case 'h':
        InstallOneFile();
        break;
      case 'c':
        SendQueuedFiles();
        break;
      default:
        break;
    }
  }

  UpdateProgress(101, nullptr, nullptr);
  installer.file.close();
  // WaitForLink may have released the link after an error, and a failed DeviceInitEx never set the
  // flag, so the release depends on it.
  if (installer.linkInitialised) platform::DeviceUninit(installer.init);
  installer.linkInitialised = false;
  installer.linkUp = false;
  platform::ReleaseNamedLock(installer.mutex);
  installer.mutex = -1;
  return 0;
}

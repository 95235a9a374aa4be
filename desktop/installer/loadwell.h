// loadwell, the desktop map installer: puts map files and the voice data file
// onto the handheld over the synchronisation link, or keeps them in its own
// folder and sends them at the next connection (mode c).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mapstring.h"
#include "platform/base/devicelink.h"

struct Window;

// Dialogs and controls.
enum : int {
  kDlgProgress = 102,
  kDlgConfirm = 107,
  kDlgTarget = 110,
  kDlgVoice = 111,
  kIdFolder = 1002,
  kIdProgressBar = 1008,
  kIdStatus = 1009,
  kIdPercent = 1010,
  kIdPrompt = 1013,
  kIdUseDefault = 1014,
  kIdChange = 1015,
  kIdMapName = 1016,
  kIdQuestion = 1018,
};

// The file being sent: open for reading, with its size when it was opened.
// Its bytes go to the device (or to the queued copy) straight from the file,
// copied inside the system.
struct FileSource {
  int handle = -1;
  int64_t size = 0;
  bool empty() const { return size == 0; }
  void close();
};

// The process-wide values of a run.
struct InstallerState {
  MapString programDirectory;  // with its trailing "/"
  MapString queueDirectory;    // where queued copies are kept: the program directory
                               // unless the user may not write there
  MapString filePath;
  MapString targetFolder;
  char mode = 0;
  bool linkUp = false;
  bool linkInitialised = false;
  platform::DeviceLinkInit init;
  FileSource file;
  Window* progressBox = nullptr;
  int mutex = -1;
};
extern InstallerState installer;

extern const char* const kInstallerCaption;     // "Quillmere Map Installer"
extern const char* const kDefaultTarget;        // "/Program Files/Quillmere"
extern const char* const kInstallerKey;         // the installer's settings
extern const char* const kAutoStartKey;         // the automatic start on connection
extern const char* const kAutoStartValue;       // "QuillmereCopy"
extern const char* const kInstallerName;        // the executable's name
extern const char* const kQueuedExtension;      // ".mlx"
enum : uint32_t { kChunkSize = 30720 };

// Reads the mode letter and the file path from a command line: the text after
// the first "-" gives the letter, blanks and control characters after it are
// skipped and the rest is the path. Mode 0 when there is no "-".
void ParseInstallerCommandLine(const char* line, char& mode, MapString& path);
// The command line from the program's arguments, joined by single spaces.
MapString JoinArguments(int argc, char** argv);

// A whole run: start-up, the mode, shutdown. The exit code (0). Queued copies
// go to `queueDirectory` (with its trailing "/"), null for the program directory.
int RunInstaller(const char* commandLine, const char* programDirectory, const char* queueDirectory = nullptr);
// The folder for queued copies of an installer in `programDirectory`: that
// folder when the user may write there (a desktop install), otherwise the
// user's data folder's "loadwell/" (a system install), created when missing.
MapString QueueDirectoryFor(const char* programDirectory);

// Pieces of a run, in the order the run uses them.
bool IsMapFilePath(const char* path);         // the last extension is ".mlp" (any case)
MapString BaseNameOf(const char* path);       // without folder and last extension
bool WaitForLink(uint32_t milliseconds);
bool TargetFolderExists(const char* folder);
// Sends the open file; 1 sent, 0 declined, -1 failed.
int SendFile(const FileSource& file, bool overwrite);
void RegisterAutoStart();
void UnregisterAutoStart();
bool AutoStartRegistered();

// The progress box: code 0..100 a percentage, 101 destroys the box; other
// codes change only the texts given.
void UpdateProgress(int code, const char* status, const char* caption);
// Called after every update of the progress box with the box (tests read it;
// null: nothing).
extern void (*progressShownHook)(Window* box);
// The percent text: " 7% done", "42% done", "100% done".
MapString PercentText(int percent);

// Dialogs.
bool ConfirmDownload();          // 107: true for OK
bool AskTargetFolder();          // 110: true for OK
bool AskVoiceOutput();           // 111: true for Yes

// The automatic start through a systemd user path unit, when a user manager
// answers: the units' folder ($XDG_CONFIG_HOME/systemd/user/) and the text of
// the two units for the installer at `program` watching `device`.
MapString UserUnitFolder();
MapString PathUnitText(const char* device);
MapString ServiceUnitText(const char* program, const char* device);
// Runs systemctl --user with the arguments; true when it ends with 0. Tests
// replace it (null: the real systemctl).
extern bool (*systemctlHook)(const char* const* arguments);

// Processes and the folders around them for the desktop programs: the running
// executable, the temporary folder, the current folder, a started copy of a
// program, and a named lock that separate runs of a program take in turn.
#pragma once

#include <string>

namespace platform {

// The full path of the running executable; empty when it cannot be read.
std::string ExecutablePath();
// $TMPDIR, else /tmp, with a trailing "/"; empty when it is not a folder.
std::string TemporaryFolder();
bool SetCurrentFolder(const char* folder);
// Makes a new folder only the user can enter from a pattern ending in "XXXXXX",
// which is replaced by the folder's unique name.
bool MakePrivateFolder(char* pattern);
// Whether the user may create files in the folder.
bool FolderWritable(const char* folder);
// The system's folder that no program is installed in ("/").
std::string SystemFolder();
// Copies a program file, replacing an earlier copy, keeping it executable.
bool CopyProgram(const char* from, const char* to);
// Starts a program without arguments and without a shell, without waiting for
// it; false when it cannot be started.
bool StartDetachedProgram(const char* path);
// Runs a program found on $PATH with the arguments (argv[0] is its name, the
// list ends with null), without a shell, its output discarded, and waits for
// it: its exit status, -1 when it cannot be started or does not end normally.
int RunProgramAndWait(const char* const* argv);
// The system's text for an error number (errno).
std::string ErrorText(int error);

// A named lock: a lock file of that name in $XDG_RUNTIME_DIR (or a private
// folder under /tmp). Waits without limit; -1 when the lock cannot be had.
int AcquireNamedLock(const char* name);
void ReleaseNamedLock(int handle);

}  // namespace platform

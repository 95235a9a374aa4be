// qremover, the desktop uninstaller: removes the desktop programs' registry
// keys, the file-type registration of map files and the installation folder.
// Installed as "uninstall" it only asks and starts a copy of itself, named
// "qremover", from a private folder in the temporary folder; that copy does
// the removal.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

extern const char* const kRemoverCaption;   // "Quillmere Uninstall"
extern const char* const kUninstallKey;     // local machine: the uninstall registration
extern const char* const kTempFolderPrefix; // the private folder of the stage-two copy
// The Linux form of the map file type: the desktop entry that opens maps with
// the installer and the shared-MIME-info package, named by values of the
// "quilmmap" key and removed with it.
extern const char* const kDesktopEntryValue;  // "DesktopEntry"
extern const char* const kDesktopEntryName;   // "quillmere-loadwell.desktop"
extern const char* const kMimePackageValue;   // "MimePackage"
extern const char* const kMimePackageName;    // "quillmere.xml"

struct RemoverState {
  MapString executable;        // full path of the running program
  MapString installDirectory;  // without a trailing "/"
};
extern RemoverState remover;

// A whole run for the program at `executablePath`; the exit code (1 when the
// installation folder was removed, else 0).
int RunRemover(const char* executablePath);

// The installation folder named by the uninstall registration: the value
// "UninstallString" cut before its last "/"; empty when there is none.
MapString InstallDirectoryFromRegistry();
// Removes a key of the store with its sub-keys the way the uninstaller does
// (at most 100 sub-keys per key); false when it stays.
bool RemoveKeyTree(int root, const char* key);

// Tests replace the pause between deletion attempts (null: really sleep), the
// start of the copy and the deletion of a file (null: the real ones).
extern void (*removerSleepHook)(uint32_t milliseconds);
extern bool (*removerStartHook)(const char* path);
extern bool (*removerDeleteHook)(const char* path);

// Storage roots: the program folder, the read-only data folder and the storage
// cards; environment access.
#pragma once

#include <string>
#include <vector>

namespace platform {

// $QUILLMERE_HOME, else $XDG_DATA_HOME/quillmere, else ~/.local/share/quillmere;
// with a trailing "/", created when missing. Empty when no folder can be named.
std::string ProgramFolder();
// $QUILLMERE_SHARE, else <prefix>/share/quillmere found from the executable
// (also the build tree's share/quillmere), else /usr/local/share/quillmere or
// /usr/share/quillmere; with a trailing "/".
std::string SharedDataFolder();
// Mount points under /media/$USER/ and /run/media/$USER/, then every folder in
// $QUILLMERE_CARDS (colon-separated) that exists; each with a trailing "/".
std::vector<std::string> StorageCards();
// The folder of the running executable, with a trailing "/"; empty when unknown.
std::string ExecutableFolder();
// The value of an environment variable; empty when unset.
std::string Environment(const char* name);

}  // namespace platform

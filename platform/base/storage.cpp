// Storage roots: the program folder, the read-only data folder and the cards.
#include "platform/base/storage.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/base/filesys.h"

namespace platform {

// Works out from the environment, the user database and the file system where the program keeps
// its files, finds its shared data and sees storage cards. In the lookups an environment variable
// comes first and a conventional place after it; an unset variable and an empty one count the
// same. Folders are handed out with a trailing "/" so that callers can append a name directly.
// Nothing is remembered, so a call reflects the environment and the disks at that moment.
std::string Environment(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  return v ? std::string(v) : std::string();
}

// Empty stays empty; otherwise an unknown folder would turn into "/", the root of the file system.
static std::string WithSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

// A folder as the file system names it once: no "..", "." or symbolic links,
// so that one folder reached by two paths is listed (and compared) once.
static std::string Canonical(const std::string& folder) {
  // With a null buffer realpath allocates the result, which is freed below once copied. It fails
  // for a path that does not exist, and the path is then kept as given.
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return WithSlash(folder);
  std::string r = WithSlash(real);
  std::free(real);
  return r;
}


static std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    // Falls back to the user database, for processes started without HOME.
    if (struct passwd* pw = getpwuid(getuid())) home = pw->pw_dir ? pw->pw_dir : "";
  }
  return home;
}

static std::string UserName() {
  std::string user = Environment("USER");
  if (user.empty()) {
    if (struct passwd* pw = getpwuid(getuid())) user = pw->pw_name ? pw->pw_name : "";
  }
  return user;
}

std::string ProgramFolder() {
  std::string folder = Environment("QUILLMERE_HOME");
  if (folder.empty()) {
    std::string data = Environment("XDG_DATA_HOME");
    if (data.empty()) {
      std::string home = HomeFolder();
      if (home.empty()) return std::string();
      data = WithSlash(home) + ".local/share";
    }
    folder = WithSlash(data) + "quillmere";
  }
  folder = WithSlash(folder);
  // Must come before Canonical, which can resolve only a folder that exists.
  MakeFolders(folder.c_str());
  return Canonical(folder);
}

std::string ExecutableFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink does not end the text with a zero, so the length has to be passed on.
  std::string exe(buf, size_t(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string();
  return exe.substr(0, slash + 1);
}

std::string SharedDataFolder() {
  std::string folder = Environment("QUILLMERE_SHARE");
  if (!folder.empty()) return Canonical(folder);
  // Installed as <prefix>/bin/program next to <prefix>/share/quillmere; in a
  // build tree the programs sit a level or two below the build's share/.
  std::string up = ExecutableFolder();
  // Tries the executable's own folder, then up to three levels above it. For /opt/q/bin/ the
  // second try is /opt/q/bin/../share/quillmere/, which Canonical shortens to
  // /opt/q/share/quillmere/.
  for (int level = 0; level < 4 && !up.empty(); level++) {
    std::string candidate = up + "share/quillmere/";
    if (IsFolder(candidate.c_str())) return Canonical(candidate);
    up += "../";
  }
  const char* fixed[] = {"/usr/local/share/quillmere/", "/usr/share/quillmere/"};
  for (const char* f : fixed)
    if (IsFolder(f)) return f;
  // Returned even when it does not exist, so the caller gets a path but no promise that it can be
  // read.
  return "/usr/share/quillmere/";
}

std::vector<std::string> StorageCards() {
  std::vector<std::string> cards;
  std::string user = UserName();
  if (!user.empty()) {
    std::string bases[] = {"/media/" + user + "/", "/run/media/" + user + "/"};
    for (const std::string& base : bases) {
      std::vector<FolderEntry> entries;
      // A base folder that cannot be listed is skipped, and the other one is still tried.
      if (!ListFolder(base.c_str(), entries)) continue;
      for (const FolderEntry& e : entries)
        if (e.isFolder) cards.push_back(base + e.name + "/");
    }
  }
  std::string list = Environment("QUILLMERE_CARDS");
  size_t start = 0;
  // An empty list or a doubled colon yields an empty item, which is skipped. The step past the
  // last colon ends the loop, as start becomes size + 1.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    std::string folder = list.substr(start, colon - start);
    if (!folder.empty() && IsFolder(folder.c_str())) {
      const std::string card = Canonical(folder);
      // Compared in canonical form, so a card already found as a mount point or named twice is not
      // added again.
      if (std::find(cards.begin(), cards.end(), card) == cards.end()) cards.push_back(card);
    }
    start = colon + 1;
  }
  return cards;
}

}  // namespace platform

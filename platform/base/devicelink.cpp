// The device folder standing for the handheld's file system; its appearance is
// watched with inotify on the nearest parent that exists.
#include "platform/base/devicelink.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/filesys.h"

namespace platform {

uint32_t (*deviceWaitHook)(uint32_t milliseconds) = nullptr;

namespace {

struct OpenDeviceFile {
  std::string temporary;
  std::string final;
  bool replace;
};
std::map<int, OpenDeviceFile> openFiles;
int64_t spaceLeft = -1;

// What an initialisation's event watches: the nearest parent of the device
// folder that exists, the device folder itself once it is there (for its
// first entry), and the system's table of mounts.
struct Watch {
  int parent = -1;
  std::string parentFolder;
  int folder = -1;
  int mounts = -1;
};
std::map<int, Watch> watches;

std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// 1 the device folder is there, 0 nothing is there, -errno something else is.
int DeviceState() {
  const std::string folder = DeviceFolder();
  if (folder.empty()) return -ENOENT;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 1 : -ENOTDIR;
  const int error = errno;
  if (::lstat(folder.c_str(), &st) == 0) return -error;  // a link to nowhere
  return 0;
}

// Watches the nearest parent of the device folder that exists (again when the
// one watched has changed).
bool WatchNearestParent(int event) {
  std::string folder = Parent(DeviceFolder());
  struct stat st;
  while (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (folder == "/" || folder == ".") return false;
    folder = Parent(folder);
  }
  Watch& w = watches[event];
  if (w.parent >= 0 && w.parentFolder == folder) return true;
  if (w.parent >= 0) inotify_rm_watch(event, w.parent);
  w.parent = inotify_add_watch(event, folder.c_str(),
                               IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  w.parentFolder = folder;
  return w.parent >= 0;
}

// A device folder that has just appeared may still be the empty folder that a
// mount is about to cover: it is ready once it is a mount point or holds
// something.
bool DeviceReady() {
  const std::string folder = DeviceFolder();
  struct stat me, parent;
  if (::stat(folder.c_str(), &me) != 0) return false;
  if (::stat((folder + "/..").c_str(), &parent) == 0 && (me.st_dev != parent.st_dev || me.st_ino == parent.st_ino))
    return true;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return true;  // unreadable: not ours to wait on
  bool any = false;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  ::closedir(d);
  return any;
}

void WatchDeviceFolder(int event) {
  Watch& w = watches[event];
  if (w.folder >= 0) inotify_rm_watch(event, w.folder);
  w.folder = inotify_add_watch(event, DeviceFolder().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

void Drain(int event) {
  char buffer[4096];
  while (::read(event, buffer, sizeof buffer) > 0) {
  }
}

// Splits a handheld path into its names: "\" and "/" separate, "." stays, ".."
// goes back one name but never above the top.
std::string Normalise(const char* remote) {
  std::vector<std::string> names;
  std::string name;
  auto flush = [&]() {
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    name.clear();
  };
  for (const char* p = remote ? remote : ""; *p; p++) {
    if (*p == '\\' || *p == '/')
      flush();
    else
      name += *p;
  }
  flush();
  std::string r;
  for (const std::string& n : names) r += "/" + n;
  return r;
}

}  // namespace

std::string DeviceFolder() {
  const char* v = std::getenv("QUILLMERE_DEVICE");
  std::string folder = v ? v : "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool DeviceInitEx(DeviceLinkInit& init) {
  init.event = -1;
  init.result = 0;
  if (init.size != 12 || DeviceFolder().empty()) return false;
  int event = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (event < 0) return false;
  watches[event] = Watch();
  if (!WatchNearestParent(event)) {
    watches.erase(event);
    ::close(event);
    return false;
  }
  watches[event].mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  init.event = event;
  return true;
}

bool DeviceWaitEvent(DeviceLinkInit& init, uint32_t milliseconds) {
  if (init.event < 0) return false;
  uint32_t left = milliseconds;
  const uint32_t start = TickCount();
  for (;;) {
    // Looked at after the watch is in place, so an appearance is never missed.
    WatchNearestParent(init.event);
    const int state = DeviceState();
    if (state < 0) {
      init.result = -state;
      return true;
    }
    if (state == 1) {
      // An empty folder that stays empty and unmounted is taken at the end.
      if (left == 0 || DeviceReady()) {
        init.result = 0;
        return true;
      }
      WatchDeviceFolder(init.event);
      if (DeviceReady()) continue;
    }
    if (left == 0) return false;
    if (deviceWaitHook) {
      const uint32_t passed = deviceWaitHook(left);
      left = passed >= left ? 0 : left - passed;
      continue;
    }
    struct pollfd p[2] = {{init.event, POLLIN, 0}, {watches[init.event].mounts, POLLPRI, 0}};
    int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, int(left > 0x7FFFFFFF ? 0x7FFFFFFF : left));
    if (r < 0 && errno != EINTR) return false;
    Drain(init.event);
    const uint32_t passed = TickCount() - start;
    left = passed >= milliseconds ? 0 : milliseconds - passed;
  }
}

void DeviceUninit(DeviceLinkInit& init) {
  if (init.event >= 0) {
    if (watches[init.event].mounts >= 0) ::close(watches[init.event].mounts);
    watches.erase(init.event);
    ::close(init.event);
  }
  init.event = -1;
}

std::string DevicePath(const char* remote) {
  std::string folder = DeviceFolder();
  if (folder == "/") folder.clear();
  return folder + Normalise(remote);
}

int DeviceCreateFile(const char* remote, bool replace) {
  const std::string path = DevicePath(remote);
  if (DeviceState() != 1 || path == DeviceFolder()) {
    errno = ENOENT;
    return -1;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!replace || S_ISDIR(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
      return -1;
    }
  }
  const std::string folder = Parent(path);
  // A short hidden name, so that any name that fits in the folder can be written.
  std::string temporary = folder + "/.quillmere-part-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back(0);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  fchmod(fd, 0644);
  openFiles[fd] = OpenDeviceFile{std::string(name.data()), path, replace};
  return fd;
}

int64_t DeviceWriteFile(int handle, const void* data, size_t size) {
  if (!openFiles.count(handle)) {
    errno = EBADF;
    return -1;
  }
  size_t allowed = size;
  if (spaceLeft >= 0 && int64_t(size) > spaceLeft) allowed = size_t(spaceLeft);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < allowed) {
    ssize_t w = ::write(handle, p + done, allowed - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (w == 0) break;
    done += size_t(w);
  }
  if (spaceLeft >= 0) spaceLeft -= int64_t(done);
  if (done < size && allowed < size) errno = ENOSPC;
  return int64_t(done);
}

int64_t DeviceWriteFromFile(int handle, int source, int64_t offset, size_t size) {
  if (!openFiles.count(handle)) {
    errno = EBADF;
    return -1;
  }
  size_t allowed = size;
  if (spaceLeft >= 0 && int64_t(size) > spaceLeft) allowed = size_t(spaceLeft);
  int64_t done = allowed ? CopyFileBytes(source, offset, handle, allowed) : 0;
  if (done < 0) return -1;
  if (spaceLeft >= 0) spaceLeft -= done;
  if (size_t(done) == allowed && allowed < size) errno = ENOSPC;
  return done;
}

bool DeviceCloseFile(int handle, bool commit) {
  auto it = openFiles.find(handle);
  if (it == openFiles.end()) return false;
  OpenDeviceFile f = it->second;
  openFiles.erase(it);
  bool ok = !commit || ::fsync(handle) == 0;
  ok = ::close(handle) == 0 && ok;
  if (commit && ok) {
    if (f.replace) {
      ok = ::rename(f.temporary.c_str(), f.final.c_str()) == 0;
    } else {
      // The name may have been taken meanwhile: never replace it then.
      ok = ::renameat2(AT_FDCWD, f.temporary.c_str(), AT_FDCWD, f.final.c_str(), RENAME_NOREPLACE) == 0;
      if (!ok && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st;
        ok = ::lstat(f.final.c_str(), &st) != 0 && ::rename(f.temporary.c_str(), f.final.c_str()) == 0;
      }
    }
  }
  if (!ok || !commit) {
    const int error = errno;
    ::unlink(f.temporary.c_str());
    errno = error;
  }
  return ok && commit;
}

bool DeviceDeleteFile(const char* remote) {
  const std::string path = DevicePath(remote);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

bool DeviceFindFirst(const char* remote, DeviceFindData& found) {
  if (DeviceState() != 1) return false;
  const std::string path = DevicePath(remote);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  size_t slash = path.rfind('/');
  found.name = slash == std::string::npos ? path : path.substr(slash + 1);
  found.isFolder = S_ISDIR(st.st_mode);
  return true;
}

void SetDeviceSpaceLimit(int64_t bytes) { spaceLeft = bytes < 0 ? -1 : bytes; }

}  // namespace platform

// Files, folders, directory search and file mapping over POSIX.
#include "platform/base/filesys.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

// Wraps POSIX calls for reading, copying, listing, removing and mapping files, and reports failure
// through return values. Writes that replace a file run through ReplaceFileWith, which fills a
// temporary file and renames it, with WriteAll or CopyFileBytes supplying the bytes. Mappings made
// by MapFile are entered in a shared table of slots, which the SIGBUS handler searches by address
// when a page cannot be read. UnmapFile clears the slot before the address range is given back, so
// a mapping must be ended through it.
int OpenForRead(const char* path) {
  if (!path || !*path) return -1;
  int fd;
  // Opened without waiting, so that a named pipe or a device under a file's
  // name cannot hold the program; a regular file reads as usual afterwards.
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  const bool examined = ::fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    // Picked before the close, which may change errno; fstat's own error counts only when fstat
    // failed.
    const int error = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int64_t FileLength(int handle) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0) return -1;
  return int64_t(st.st_size);
}

// A result below n means the file ended first, since a read of 0 bytes leaves the loop and an
// interrupted read is repeated.
int64_t ReadFully(int handle, void* buffer, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(handle, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return int64_t(done);
}

void CloseFile(int handle) {
  if (handle >= 0) ::close(handle);
}

static bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

int64_t CopyFileBytes(int from, int64_t offset, int to, size_t n) {
  size_t done = 0;
  bool inside = true;  // copy_file_range until the system says it cannot
  char buffer[65536];
  while (done < n) {
    ssize_t r;
    if (inside) {
      // A local offset leaves the position of `from` alone, while `to` is written at its own
      // position, which advances. Both ways of copying work out the offset from `done`, so the
      // switch to the buffer goes on where the first way stopped.
      loff_t at = loff_t(offset) + loff_t(done);
      r = ::copy_file_range(from, &at, to, nullptr, n - done, 0);
      if (r < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EBADF || errno == ETXTBSY)) {
        inside = false;
        continue;
      }
    } else {
      // For example, n = 100000 takes two rounds when reads are full: 65536 bytes, then 34464.
      ssize_t got = ::pread(from, buffer, std::min(sizeof buffer, n - done), off_t(offset) + off_t(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        r = got;
      } else {
        r = 0;
        while (r < got) {
          ssize_t w = ::write(to, buffer + r, size_t(got - r));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          r += w;
        }
        // A write that stopped after some bytes still counts them; the next round reads on from
        // there. Only a round that wrote nothing is an error.
        if (r == 0) r = -1;
      }
    }
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;  // the source ended early
      // Bytes already copied win over the error, so a caller must compare the result with n to
      // notice a short copy.
      return done > 0 ? int64_t(done) : (r == 0 ? 0 : -1);
    }
    done += size_t(r);
  }
  return int64_t(done);
}

// Writes a new file beside path through `fill`, flushes it and renames it over
// path; nothing of it stays when anything fails.
template <class Fill>
static bool ReplaceFileWith(const char* path, Fill fill) {
  if (!path || !*path) return false;
  if (IsFolder(path)) return false;
  // The temporary file lies in the same folder because rename cannot cross file systems.
  std::string temp = std::string(path) + ".tmpXXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Keep the permissions an ordinary new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat old;
  // mkstemp creates the file for its owner alone, so the mode is set here: a replaced file passes
  // its permission bits on, and a new one gets 0666 less the umask, for instance 0644 with 022.
  if (::stat(path, &old) == 0)
    ::fchmod(fd, old.st_mode & 07777);
  else
    ::fchmod(fd, 0666 & ~mask);
  // The data is flushed before the rename, so that after a crash the name does not stand for a
  // file whose bytes never reached the disk.
  bool ok = fill(fd) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path) != 0) ok = false;
  if (!ok) {
    if (!error) error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  // Make the rename itself durable.
  std::string folder(path);
  size_t slash = folder.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so a folder that cannot be opened or flushed does not
  // turn the result into a failure.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool WriteFileAtomically(const char* path, const void* data, size_t size) {
  return ReplaceFileWith(path, [&](int fd) { return WriteAll(fd, static_cast<const uint8_t*>(data), size); });
}

bool CopyFileAtomically(const char* path, int from, int64_t size) {
  if (size < 0) return false;
  return ReplaceFileWith(path, [&](int fd) {
    // Cleared so that an error left by an earlier call is not reported as this copy's. The
    // comparison with size makes a source that ended early a failure, which keeps the old file.
    errno = 0;
    return CopyFileBytes(from, 0, fd, size_t(size)) == size;
  });
}

bool PathExists(const char* path) {
  struct stat st;
  return path && *path && ::stat(path, &st) == 0;
}

bool IsFolder(const char* path) {
  struct stat st;
  return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSizeOf(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return -1;
  return int64_t(st.st_size);
}

int64_t FileModifiedTime(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return -1;
  return int64_t(st.st_mtime);
}

bool RemoveFile(const char* path) {
  if (!path || !*path) return false;
  if (::unlink(path) == 0) return true;
  return errno == ENOENT;
}

bool RemoveFolder(const char* path) { return path && ::rmdir(path) == 0; }

bool RemoveTree(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  // lstat looks at a link itself, so a link to a folder is unlinked and the folder it leads to is
  // left alone.
  if (::lstat(path, &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path) == 0;
  // The names are collected before anything is removed, so the folder does not change while it is
  // being read.
  std::vector<FolderEntry> entries;
  ListFolder(path, entries);
  bool ok = true;
  std::string base(path);
  if (base.back() != '/') base += '/';
  // The recursive call stands before `&& ok` so that it still runs after an earlier entry failed.
  for (const FolderEntry& e : entries) ok = RemoveTree((base + e.name).c_str()) && ok;
  return ::rmdir(path) == 0 && ok;
}

bool MakeFolders(const char* path) {
  if (!path || !*path) return false;
  std::string p(path);
  // "a/b/c" makes "a", "a/b" and "a/b/c" in turn. Starting at 1 keeps the "/" of an absolute path
  // from giving an empty first part.
  for (size_t i = 1; i <= p.size(); i++) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result is checked.
  return IsFolder(path);
}

bool RenamePath(const char* from, const char* to) { return from && to && ::rename(from, to) == 0; }

bool CopyFileTo(const char* from, const char* to, bool failIfExists) {
  if (!from || !to) return false;
  if (failIfExists && PathExists(to)) return false;
  int in = OpenForRead(from);
  if (in < 0) return false;
  int64_t len = FileLength(in);
  std::vector<uint8_t> bytes(len > 0 ? size_t(len) : 0);
  int64_t got = len > 0 ? ReadFully(in, bytes.data(), bytes.size()) : 0;
  CloseFile(in);
  // An unknown length (-1) leaves got at 0 and fails here, as does a file that shrank during the
  // read; an empty file passes with 0 on both sides.
  if (got != len) return false;
  return WriteFileAtomically(to, bytes.data(), bytes.size());
}

// Entries are appended, so whatever the vector already holds stays. Links are followed: a link to
// a folder is listed as a folder, with the target's size.
bool ListFolder(const char* folder, std::vector<FolderEntry>& entries) {
  DIR* d = folder ? ::opendir(folder) : nullptr;
  if (!d) return false;
  std::string base(folder);
  if (!base.empty() && base.back() != '/') base += '/';
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry;
    entry.name = e->d_name;
    struct stat st;
    if (::stat((base + entry.name).c_str(), &st) != 0) continue;  // dangling link
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.size = int64_t(st.st_size);
    if (!entry.isFolder && !S_ISREG(st.st_mode)) continue;
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return true;
}

bool FolderIdentity(const char* folder, uint64_t* device, uint64_t* inode) {
  struct stat st;
  if (!folder || !*folder || ::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (device) *device = uint64_t(st.st_dev);
  if (inode) *inode = uint64_t(st.st_ino);
  return true;
}

// ---------------------------------------------------------------------------
// Mappings of files that shrink while they are mapped.
//
// Reading a page of a mapping beyond the end of its file raises SIGBUS. The
// mappings made here are registered; a SIGBUS inside one maps zero pages over
// the rest of it, marks it damaged and lets the read go on (it reads zeros),
// so that the owner can close the file at its next check. A SIGBUS anywhere
// else goes to the handler that was there before.

namespace {

// One slot of the table. A start of 0 marks it free. The fields are atomic because the signal
// handler reads them without a lock, possibly while another thread changes the table.
struct GuardedMapping {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> size{0};
  std::atomic<bool> writable{false};
  std::atomic<bool> damaged{false};
};
constexpr int kGuardedMappings = 256;
GuardedMapping guardedMappings[kGuardedMappings];
struct sigaction previousBusAction;
std::atomic<bool> busHandlerInstalled{false};
uintptr_t pageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedMapping& g : guardedMappings) {
    const uintptr_t start = g.start.load(), size = g.size.load();
    // The subtraction cannot wrap, as at >= start was tested first. A slot whose size is still 0
    // matches no address.
    if (!start || at < start || at - start >= size) continue;
    // With 4096-byte pages, start 0x10000 and size 10000, a fault at 0x11234 gives page 0x11000
    // and end 0x12710, so 5904 bytes are replaced. The pages before 0x11000 keep showing the file.
    const uintptr_t page = at & ~(pageSize - 1), end = start + size;
    // MAP_FIXED puts the zero pages over the old ones at the same address, so the owner's pointers
    // stay valid. They are private and anonymous: later writes there do not reach the file.
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page,
                         g.writable.load() ? PROT_READ | PROT_WRITE : PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      g.damaged.store(true);
      return;  // the read is done again and finds zeros
    }
    break;
  }
  // sa_flags tells which of the two handler forms was stored, and so with which arguments it must
  // be called.
  if ((previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_sigaction) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    // The default action: the fault comes again on return and ends the program.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
}

void InstallBusHandler() {
  // The exchange lets only the first caller go on; a second installation would save OnBusError as
  // its own predecessor and make it call itself.
  if (busHandlerInstalled.exchange(true)) return;
  const long size = ::sysconf(_SC_PAGESIZE);
  // Set before the handler is installed, because the handler rounds addresses with it.
  if (size > 0) pageSize = uintptr_t(size);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  // SA_SIGINFO delivers the faulting address. SA_NODEFER leaves SIGBUS unblocked while the handler
  // runs.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previousBusAction);
}

void Guard(const FileMapping& m) {
  InstallBusHandler();
  // A free slot has start and size 0; the size comes last, so the handler
  // never sees half an entry.
  for (GuardedMapping& g : guardedMappings) {
    uintptr_t expected = 0;
    // The compare-and-exchange claims the slot in one step, so two threads mapping at once cannot
    // take the same one.
    if (g.start.compare_exchange_strong(expected, reinterpret_cast<uintptr_t>(m.data))) {
      g.writable.store(m.writable);
      g.damaged.store(false);
      g.size.store(m.size);
      return;
    }
  }
}

// Matches only the address a mapping starts at; a pointer further inside it finds nothing.
GuardedMapping* GuardOf(const uint8_t* data) {
  if (!data) return nullptr;
  for (GuardedMapping& g : guardedMappings)
    if (g.start.load() == reinterpret_cast<uintptr_t>(data)) return &g;
  return nullptr;
}

}  // namespace

bool MappingDamaged(const uint8_t* data) {
  const GuardedMapping* g = GuardOf(data);
  return g && g->damaged.load();
}

bool AnyMappingDamaged() {
  for (const GuardedMapping& g : guardedMappings)
    if (g.start.load() && g.damaged.load()) return true;
  return false;
}

static bool MapFile(const char* path, FileMapping& mapping, bool writable) {
  // Reset first, so that after a failure the caller holds an empty mapping.
  mapping = FileMapping();
  if (!path || !*path) return false;
  int fd = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // An empty file is refused here, since mmap does not accept a length of 0.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return false;
  }
  void* p = ::mmap(nullptr, size_t(st.st_size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                   MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return false;
  mapping.data = static_cast<uint8_t*>(p);
  mapping.size = size_t(st.st_size);
  mapping.writable = writable;
  // The mapping outlives the closed descriptor; from here on a fault inside it is looked up in the
  // table.
  Guard(mapping);
  return true;
}

bool MapFileReadOnly(const char* path, FileMapping& mapping) { return MapFile(path, mapping, false); }
bool MapFileReadWrite(const char* path, FileMapping& mapping) { return MapFile(path, mapping, true); }

bool FlushMapping(const FileMapping& mapping) {
  // Nothing mapped, or a read-only mapping, has no changes to write and counts as success.
  if (!mapping.data || !mapping.writable) return true;
  return ::msync(mapping.data, mapping.size, MS_SYNC) == 0;
}

void UnmapFile(FileMapping& mapping) {
  if (GuardedMapping* g = GuardOf(mapping.data)) {
    // The slot is emptied before munmap, because the system may hand the same addresses to another
    // mapping right after. Size goes first, so that the handler already passes over the slot while
    // start is being cleared.
    g->size.store(0);
    g->start.store(0);
  }
  if (mapping.data) ::munmap(mapping.data, mapping.size);
  // The reset makes a second call on the same mapping do nothing.
  mapping = FileMapping();
}

}  // namespace platform

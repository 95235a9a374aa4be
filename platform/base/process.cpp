// Processes, the temporary folder and named locks over POSIX.
#include "platform/base/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// Finds the program's own path and working folders, copies and starts programs, and serialises
// separate runs through lock files. Programs are started with posix_spawn directly from an
// argument list and inherit this environment. AcquireNamedLock returns a descriptor that holds the
// lock until it is passed to ReleaseNamedLock.
extern char** environ;

namespace platform {

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminating zero, so the length comes from n.
  return std::string(buf, size_t(n));
}

std::string TemporaryFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string folder = t && *t ? t : "/tmp";
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool SetCurrentFolder(const char* folder) { return folder && ::chdir(folder) == 0; }

bool MakePrivateFolder(char* pattern) { return pattern && ::mkdtemp(pattern) != nullptr; }

bool FolderWritable(const char* folder) { return folder && *folder && ::access(folder, W_OK | X_OK) == 0; }

std::string SystemFolder() { return "/"; }

bool CopyProgram(const char* from, const char* to) {
  if (!from || !to) return false;
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // A fresh file under a temporary name, renamed over any earlier copy.
  std::string temporary = std::string(to) + ".XXXXXX";
  // mkostemp writes the unique name into its argument, which therefore has to be a writable,
  // zero-terminated buffer.
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back(0);
  int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    errno = error;
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t r = ::read(in, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A read of 0 is the end of the file and the only good way out of the loop.
      ok = r == 0;
      break;
    }
    for (ssize_t done = 0; done < r;) {
      ssize_t w = ::write(out, buffer + done, size_t(r - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // mkostemp gives no execute permission, so it is added before the file appears under its final
  // name.
  ok = ok && ::fchmod(out, 0700) == 0;
  // close stands first so that it runs even after a failure; its own error also counts.
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // The rename swaps the name only, so an earlier copy that is still running keeps its old file.
  ok = ok && ::rename(name.data(), to) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(name.data());
    errno = error;
  }
  return ok;
}

bool StartDetachedProgram(const char* path) {
  if (!path || !*path) return false;
  char* argv[] = {const_cast<char*>(path), nullptr};
  pid_t pid;
  int r = ::posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
  if (r != 0) {
    // posix_spawn returns the error number instead of setting errno.
    errno = r;
    return false;
  }
  return true;
}

int RunProgramAndWait(const char* const* argv) {
  if (!argv || !argv[0]) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program that exits with 3 gives 3; one ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ErrorText(int error) {
  char buf[256];
  const char* text = ::strerror_r(error, buf, sizeof buf);
  return text ? text : "";
}

int AcquireNamedLock(const char* name) {
  // The name becomes part of a file name, so a "/" that would lead into another folder is refused.
  if (!name || !*name || std::strchr(name, '/')) return -1;
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    folder = runtime;
  } else {
    folder = "/tmp/quillmere-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
  }
  if (folder.back() != '/') folder += '/';
  const std::string path = folder + name + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // flock blocks until the present holder lets go; a signal only interrupts the wait, which is
  // then taken up again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// The lock file itself stays in its folder, and the next run opens it again.
void ReleaseNamedLock(int handle) {
  if (handle >= 0) {
    ::flock(handle, LOCK_UN);
    ::close(handle);
  }
}

}  // namespace platform

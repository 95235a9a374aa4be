// Pseudo-terminals for playing recorded receiver logs.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/serial/serial.h"

namespace platform {

// Plays the part of a serial receiver: data written to the master side comes out at the terminal
// that a reader opens through a symbolic link. Opening sets up both sides in raw mode and
// publishes the link last; writing and waiting then alternate, both discarding what the reader
// sends; closing removes the link and frees the object. Both descriptors are non-blocking, and
// draining depends on that to stop when nothing is left.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;  // kept open so that the terminal outlives a reader's close
  std::string link;
};

namespace {

// Uses the monotonic clock, so setting the system time does not stretch or cut a wait.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Drain(int fd) {
  char scratch[512];
  while (::read(fd, scratch, sizeof scratch) > 0) {
  }
}

}  // namespace

PseudoTerminal* OpenPseudoTerminal(const char* linkPath) {
  if (!linkPath || !linkPath[0]) return nullptr;
  struct stat st;
  // lstat looks at the link itself, so a link left behind whose terminal is gone is still found
  // and replaced.
  if (::lstat(linkPath, &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return nullptr;
    if (::unlink(linkPath) < 0) return nullptr;
  }
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return nullptr;
  const char* name = nullptr;
  if (::grantpt(master) < 0 || ::unlockpt(master) < 0 || !(name = ::ptsname(master))) {
    ::close(master);
    return nullptr;
  }
  // Copied because ptsname returns a buffer that a later call may overwrite.
  std::string slaveName = name;
  int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return nullptr;
  }
  termios t;
  // Raw mode passes bytes unchanged and turns off echo, which would otherwise send the written
  // data back to the master.
  if (::tcgetattr(slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  if (::symlink(slaveName.c_str(), linkPath) < 0) {
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  PseudoTerminal* pty = new PseudoTerminal;
  pty->master = master;
  pty->slave = slave;
  pty->link = linkPath;
  return pty;
}

bool WritePseudoTerminal(PseudoTerminal* pty, const void* data, int32_t size) {
  if (!pty) return false;
  Drain(pty->master);
  // What no reader has taken is stale by now: keep the queue short, so that a
  // program opening the terminal later starts with the present.
  int pending = 0;
  if (::ioctl(pty->slave, FIONREAD, &pending) == 0 && pending > 1024) ::tcflush(pty->slave, TCIFLUSH);
  ssize_t n = ::write(pty->master, data, size_t(size));
  // A full queue counts as success: the bytes are lost, but the terminal still works.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // dropped
  return n >= 0;
}

void WaitPseudoTerminal(PseudoTerminal* pty, uint32_t milliseconds) {
  int64_t end = NowMs() + milliseconds;
  for (;;) {
    int64_t left = end - NowMs();
    if (left <= 0) return;
    if (!pty) {
      // Without a terminal this is a plain sleep: 1500 ms becomes 1 s and 500000000 ns.
      timespec ts{time_t(left / 1000), long(left % 1000) * 1000000};
      ::nanosleep(&ts, nullptr);
      return;
    }
    pollfd pfd{pty->master, POLLIN, 0};
    int r = ::poll(&pfd, 1, int(left));
    if (r > 0 && (pfd.revents & POLLIN)) {
      // Input wakes the poll early, so the loop goes on with the time still left.
      Drain(pty->master);
    } else if (r > 0) {
      // Nobody has the terminal open but us: just wait.
      timespec ts{0, 20 * 1000000};
      ::nanosleep(&ts, nullptr);
    }
  }
}

void ClosePseudoTerminal(PseudoTerminal* pty) {
  if (!pty) return;
  struct stat st;
  // Removes the path only if it is still a symbolic link; a file put there meanwhile is kept.
  if (::lstat(pty->link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(pty->link.c_str());
  ::close(pty->slave);
  ::close(pty->master);
  delete pty;
}

}  // namespace platform

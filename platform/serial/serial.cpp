// Serial ports through termios, and the gpsd pseudo-port over a local socket.
#include "platform/serial/serial.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

// Sets a rate that has no Bnnn constant (serial_speed.cpp).
bool SetCustomSerialSpeed(int fd, uint32_t baud);

// State of one open port, either a device or a gpsd connection; gpsd selects the path taken by the
// other functions. By default a read ends after 1200 ms in total or a gap of 100 ms, and a write
// may take 1000 ms plus 10 ms per byte, so 20 bytes get 1200 ms.
struct SerialPort {
  int fd = -1;
  bool gpsd = false;
  SerialTimeouts timeouts{100, 0, 1200, 10, 1000};
  // gpsd pseudo-port: the daemon's own JSON lines are left out of the stream.
  bool lineStart = true;
  // Kept in the port together with lineStart because a line may be split over two reads.
  bool inJsonLine = false;
};

namespace {

// Deadlines are points on this clock, which does not jump when the system time is set.
int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const int kGpsdDefaultPort = 2947;

// "gpsd" or "gpsd:N" (N 1..65535); 0 for any other name.
int GpsdPortNumber(const char* name) {
  if (std::strncmp(name, "gpsd", 4) != 0) return 0;
  if (name[4] == 0) return kGpsdDefaultPort;
  if (name[4] != ':' || !name[5]) return 0;
  long n = 0;
  for (const char* p = name + 5; *p; p++) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
    // Checked after each digit, so a long row of digits cannot overflow n. "gpsd:70000" is refused
    // here and "gpsd:0" by the last line; both are then treated as ordinary device names.
    if (n > 65535) return 0;
  }
  return n >= 1 ? int(n) : 0;
}

// Tries to write first and polls only when the descriptor takes nothing. The deadline is one
// absolute time for the whole buffer, so partial writes do not extend it. On false, part of the
// data may already be sent.
bool WriteAll(int fd, const void* data, int32_t size, int64_t deadline) {
  const char* p = static_cast<const char*>(data);
  int32_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size_t(size - done));
    if (n > 0) {
      done += int32_t(n);
      continue;
    }
    // These errors mean "not now" and lead to the wait below; others end the write.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    int64_t wait = deadline - MonotonicMs();
    if (wait <= 0) return false;
    pollfd pfd{fd, POLLOUT, 0};
    int r = ::poll(&pfd, 1, int(wait));
    if (r < 0 && errno != EINTR) return false;
    // A descriptor that has hung up would make poll return at once again and again, so stop here.
    if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  return true;
}

// Connects to this machine only. The socket is non-blocking, so a daemon that does not answer
// costs at most a second for connecting and another for the request.
SerialPort* OpenGpsd(int portNumber) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(portNumber));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return nullptr;
    }
    pollfd pfd{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    // Poll reports only that the attempt is over; SO_ERROR tells whether it succeeded.
    if (::poll(&pfd, 1, 1000) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0 ||
        error != 0) {
      ::close(fd);
      return nullptr;
    }
  }
  // Asks the daemon to start streaming, with NMEA sentences included.
  static const char watch[] = "?WATCH={\"enable\":true,\"nmea\":true}\n";
  // One less than the array size, to leave out the terminating zero.
  if (!WriteAll(fd, watch, int32_t(sizeof watch - 1), MonotonicMs() + 1000)) {
    ::close(fd);
    return nullptr;
  }
  SerialPort* port = new SerialPort;
  port->fd = fd;
  port->gpsd = true;
  return port;
}

// Drops the daemon's JSON lines (those beginning with "{") from the bytes just
// read; returns the bytes kept.
int32_t FilterGpsdBytes(SerialPort* port, char* data, int32_t n) {
  // Filters in place: kept does not run ahead of i, so no unread byte is overwritten. A "{" counts
  // only at the start of a line; one inside a sentence is passed on. The line end closing a JSON
  // line is dropped with it.
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    char c = data[i];
    if (port->lineStart && c == '{') port->inJsonLine = true;
    bool lineEnd = c == '\n' || c == '\r';
    if (!port->inJsonLine) data[kept++] = c;
    if (lineEnd) port->inJsonLine = false;
    port->lineStart = lineEnd;
  }
  return kept;
}

// B0 here means "no constant for this rate". ConfigureSerialPort tests for it and does not set it,
// since to termios B0 means hanging up the line.
speed_t SpeedConstant(uint32_t baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

bool HasWildcard(const char* s) { return std::strpbrk(s, "*?[") != nullptr; }

}  // namespace

SerialPort* OpenSerialPort(const char* name) {
  if (!name || !name[0]) return nullptr;
  if (int n = GpsdPortNumber(name)) return OpenGpsd(n);
  // O_NONBLOCK keeps open from waiting for a carrier signal, and O_NOCTTY keeps the port from
  // becoming the controlling terminal of the process.
  int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Anything that is not a terminal is refused. TIOCEXCL then makes further opens of the device
  // fail for ordinary users.
  if (!::isatty(fd) || ::ioctl(fd, TIOCEXCL) < 0) {
    ::close(fd);
    return nullptr;
  }
  SerialPort* port = new SerialPort;
  port->fd = fd;
  return port;
}

void CloseSerialPort(SerialPort* port) {
  if (!port) return;
  if (port->fd >= 0) {
    // Ends the exclusive use set when opening; a gpsd socket has no such state.
    if (!port->gpsd) ::ioctl(port->fd, TIOCNXCL);
    ::close(port->fd);
  }
  delete port;
}

bool SetSerialTimeouts(SerialPort* port, const SerialTimeouts& timeouts) {
  if (!port) return false;
  port->timeouts = timeouts;
  return true;
}

bool ConfigureSerialPort(SerialPort* port, uint32_t baud) {
  if (!port) return false;
  if (port->gpsd) return true;
  termios t;
  if (::tcgetattr(port->fd, &t) < 0) return false;
  // CSIZE is a mask of several bits and must be cleared before CS8 is set. CLOCAL, set next,
  // ignores the modem status lines, so a receiver without a carrier signal still works.
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                         IGNCR | ICRNL | INPCK | IGNPAR);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // With both at zero a read returns at once with what is there; the waiting is done by poll in
  // ReadSerialPort.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  speed_t speed = SpeedConstant(baud);
  if (speed != B0) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  if (::tcsetattr(port->fd, TCSANOW, &t) < 0) return false;
  // Has to follow tcsetattr: t still holds the earlier speed in this case and would put it back.
  if (speed == B0 && !SetCustomSerialSpeed(port->fd, baud)) return false;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(port->fd, TIOCMBIS, &lines);  // not every device has modem lines
  return true;
}

// Collects bytes until the buffer is full, the total time is up, or a gap follows the first bytes.
// With the default time-outs a silent port returns 0 after 1200 ms, while a burst is returned
// about 100 ms after its last byte.
int32_t ReadSerialPort(SerialPort* port, void* buffer, int32_t size) {
  if (!port || size <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  const SerialTimeouts& t = port->timeouts;
  int64_t deadline = MonotonicMs() + t.readTotalConstant + int64_t(t.readTotalMultiplier) * size;
  int32_t got = 0;
  while (got < size) {
    int64_t now = MonotonicMs();
    int64_t wait = deadline - now;
    if (wait <= 0) break;
    // The gap limit starts with the first byte kept and applies only while it is shorter than the
    // total time left. An interval of 0 turns it off.
    bool intervalWait = got > 0 && t.readInterval > 0 && wait > t.readInterval;
    if (intervalWait) wait = t.readInterval;
    pollfd pfd{port->fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, int(wait));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) {
      if (got > 0) break;  // the gap between bytes ends the read
      // Nothing has arrived yet, so the check at the top of the loop decides whether the total
      // time is up.
      continue;
    }
    if (!(pfd.revents & POLLIN)) break;  // hung up or failed: the caller retries later
    ssize_t n = ::read(port->fd, out + got, size_t(size - got));
    if (n > 0) {
      // May keep nothing when only JSON arrived; got then stays as it was and the read goes on
      // waiting for sentences.
      int32_t kept = port->gpsd ? FilterGpsdBytes(port, out + got, int32_t(n)) : int32_t(n);
      got += kept;
    } else if (n == 0) {
      break;  // end of the stream
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      break;
    }
  }
  return got;
}

bool WriteSerialPort(SerialPort* port, const void* data, int32_t size) {
  if (!port) return false;
  if (port->gpsd) return true;
  const SerialTimeouts& t = port->timeouts;
  int64_t deadline =
      MonotonicMs() + t.writeTotalConstant + int64_t(t.writeTotalMultiplier) * size;
  return WriteAll(port->fd, data, size, deadline);
}

bool IsGpsdPort(const SerialPort* port) { return port && port->gpsd; }

void ListSerialPorts(std::vector<std::string>& names) {
  names.clear();
  const char* env = std::getenv("QUILLMERE_SERIAL");
  // A variable that is set but empty offers no ports at all; the default list is used only when it
  // is unset.
  std::string patterns = env ? env : "/dev/ttyUSB*:/dev/ttyACM*:/dev/ttyS*:/dev/rfcomm*:gpsd";
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(':', start);
    // "gpsd:N" keeps its colon.
    if (end != std::string::npos && patterns.compare(start, end - start, "gpsd") == 0 &&
        end + 1 < patterns.size() && patterns[end + 1] >= '0' && patterns[end + 1] <= '9') {
      // In "gpsd:2948:/dev/ttyUSB0" the colon at 4 is followed by a digit, so the item runs on to
      // the colon at 9 and becomes "gpsd:2948".
      end = patterns.find(':', end + 1);
    }
    if (end == std::string::npos) end = patterns.size();
    std::string item = patterns.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    // Plain names, "gpsd" among them, are offered without looking whether they exist.
    if (!HasWildcard(item.c_str())) {
      names.push_back(item);
      continue;
    }
    glob_t g{};
    // A pattern without matches makes glob return an error code and simply adds no names.
    if (::glob(item.c_str(), 0, nullptr, &g) == 0)
      for (size_t i = 0; i < g.gl_pathc; i++) names.push_back(g.gl_pathv[i]);
    ::globfree(&g);
  }
}

void ListLastingSerialNames(std::vector<std::string>& names, const char* folder) {
  names.clear();
  // The variable only has to be set, even to nothing, for the list to stay empty.
  if (std::getenv("QUILLMERE_SERIAL") || !folder || !*folder) return;
  std::string pattern = folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += '*';
  glob_t g{};
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; i++) names.push_back(g.gl_pathv[i]);
  ::globfree(&g);
  // glob orders names by the locale; sorting again gives plain byte order, the same under every
  // locale.
  std::sort(names.begin(), names.end());
}

}  // namespace platform

// One running instance through a lock file and a local socket.
#include "platform/ui/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <csignal>

#include <cstdlib>
#include <string>

#include "platform/ui/window.h"
#include "platform/ui/window_qt.h"

namespace {

// Descriptor of the locked file, or -1 while this process does not hold the start-up lock.
int lockFd = -1;
QLocalServer* server = nullptr;
std::string folder;

std::string SocketPath() { return std::string(InstanceFolder()) + "quillmere.sock"; }

}  // namespace

// The result points into the shared string, which the next call rebuilds, so callers copy it at
// once. "/run/user/1000" comes back as "/run/user/1000/".
const char* InstanceFolder() {
  // Read every time: the environment names the folder.
  folder.clear();
  {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
      folder = runtime;
    } else {
      // Without a runtime folder, a private one of our own under /tmp.
      folder = "/tmp/quillmere-" + std::to_string(getuid());
      mkdir(folder.c_str(), 0700);
    }
    if (folder.back() != '/')
      folder += '/';
  }
  return folder.c_str();
}

// Calls are not counted: a second one returns true at once, and a single ReleaseStartLock gives
// the lock up.
bool AcquireStartLock() {
  if (lockFd >= 0)
    return true;
  const std::string path = std::string(InstanceFolder()) + "quillmere.lock";
  // Close-on-exec matters because flock belongs to the open file: a started program inheriting it
  // could keep the lock held after this process ends.
  lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0)
    return false;
  // A signal can interrupt the wait, so EINTR tries again; other errors reset lockFd so that a
  // later call starts afresh.
  while (flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(lockFd);
      lockFd = -1;
      return false;
    }
  }
  return true;
}

// The file itself stays: if it were deleted, two processes could each lock a different file of the
// same name.
void ReleaseStartLock() {
  if (lockFd < 0)
    return;
  flock(lockFd, LOCK_UN);
  close(lockFd);
  lockFd = -1;
}

// Connects and hangs up without sending a line, so the listener posts nothing. A socket file with
// no listener refuses the connection and gives false.
bool RunningInstanceFound() {
  InitUserInterface();
  QLocalSocket socket;
  socket.connectToServer(QString::fromUtf8(SocketPath().c_str()));
  const bool found = socket.waitForConnected(1000);
  if (found)
    socket.disconnectFromServer();
  return found;
}

// True means that the bytes were written, not that the listener accepted the number.
bool PostToRunningInstance(uint32_t message) {
  InitUserInterface();
  QLocalSocket socket;
  socket.connectToServer(QString::fromUtf8(SocketPath().c_str()));
  if (!socket.waitForConnected(1000))
    return false;
  // The number goes as decimal text, 32770 as "32770\n"; the listener waits for the newline before
  // it reads.
  const std::string text = std::to_string(message) + "\n";
  socket.write(text.c_str(), qint64(text.size()));
  const bool ok = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(500);
  return ok;
}

bool ListenForInstances(Window* window) {
  InitUserInterface();
  // Drops an earlier server with its connections, so a repeated call switches to the new window.
  StopListening();
  server = new QLocalServer;
  server->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = QString::fromUtf8(SocketPath().c_str());
  // We hold the start-up lock, so a socket left behind by a crash is stale.
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    delete server;
    server = nullptr;
    return false;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [window]() {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, window]() {
        while (peer->canReadLine()) {
          // Only message numbers of the hand-over range are accepted; the
          // command itself travels in the hand-over file.
          const QByteArray line = peer->readLine(32).trimmed();
          bool ok = false;
          const uint32_t message = line.toUInt(&ok);
          // Sixteen numbers pass, WM_APP to WM_APP + 15; text that is no number clears ok and is
          // dropped.
          if (ok && message >= WM_APP && message < WM_APP + 16)
            PostMessage(window, message, 0, 0);
        }
      });
    }
  });
  return true;
}

void StopListening() {
  if (!server)
    return;
  server->close();
  delete server;
  server = nullptr;
}

namespace {
int terminationPipe[2] = {-1, -1};
Window* terminationWindow = nullptr;

// Runs in signal context, where little more than write is allowed, so it only wakes the event loop
// through the pipe.
void OnTerminationSignal(int) {
  const char byte = 1;
  if (terminationPipe[1] >= 0) {
    ssize_t n = write(terminationPipe[1], &byte, 1);
    (void)n;
  }
}
}  // namespace

void CloseOnTermination(Window* window) {
  terminationWindow = window;
  // The pipe and handlers are set up once; later calls only change the window.
  if (terminationPipe[0] >= 0)
    return;
  if (pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, []() {
    char buffer[16];
    // Empties the pipe, so several quick signals may end in one request. The non-blocking read end
    // makes the loop stop once nothing is left.
    while (read(terminationPipe[0], buffer, sizeof buffer) > 0) {
    }
    RequestEnd(terminationWindow);
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

/*
 * Asks the desktop's screen saver service over the session bus to hold off, and withdraws that
 * request later. InhibitScreenSaver checks that the service is registered, tries the object paths
 * in turn and keeps the cookie and path of the first good reply. ReleaseScreenSaver needs both for
 * its UnInhibit call. This state is file-wide and has no lock, so calls must not overlap between
 * threads.
 */
#include "platform/awake/keepawake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QString>
#include <QVariant>

namespace platform {

namespace {

const char kService[] = "org.freedesktop.ScreenSaver";
const char kInterface[] = "org.freedesktop.ScreenSaver";
// Desktops register the object under one of these paths.
const char* const kPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

bool held = false;
uint32_t cookie = 0;
QString heldPath;

bool ServiceThere(QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  QDBusReply<bool> r = bus.interface()->isServiceRegistered(QString::fromLatin1(kService));
  return r.isValid() && r.value();
}

}  // namespace

bool InhibitScreenSaver(const char* application, const char* reason) {
  if (held) return true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!ServiceThere(bus)) return false;
  for (const char* path : kPaths) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(path),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Inhibit"));
    call << QString::fromLatin1(application) << QString::fromLatin1(reason);
    // Blocks the caller for up to 2000 ms per path. An error reply, as from a path with no such
    // object, moves on to the next.
    QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      cookie = reply.arguments().first().toUInt();
      heldPath = QString::fromLatin1(path);
      held = true;
      return true;
    }
  }
  return false;
}

void ReleaseScreenSaver() {
  if (!held) return;
  // Cleared before the call, so a lost bus or a failed reply still counts as released and a later
  // inhibit can start afresh.
  held = false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), heldPath,
                                                     QString::fromLatin1(kInterface), QStringLiteral("UnInhibit"));
  call << cookie;
  bus.call(call, QDBus::Block, 2000);
}

bool ScreenSaverInhibited() { return held; }

}  // namespace platform

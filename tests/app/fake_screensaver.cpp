// A stand-in for a desktop's screen saver service on a private session bus:
// it answers Inhibit with cookie 7 and writes every call it gets, one a line,
// to the file named on its command line.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTextStream>

class FakeScreenSaver : public QDBusVirtualObject {
 public:
  explicit FakeScreenSaver(const QString& log) : log_(log) {}
  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QFile f(log_);
    if (f.open(QIODevice::Append | QIODevice::Text)) {
      QTextStream out(&f);
      out << message.member();
      for (const QVariant& v : message.arguments()) out << ' ' << v.toString();
      out << '\n';
    }
    if (message.member() == QLatin1String("Inhibit"))
      connection.send(message.createReply(QVariant::fromValue(uint(7))));
    else
      connection.send(message.createReply());
    return true;
  }

 private:
  QString log_;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  FakeScreenSaver saver(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver) ||
      !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
    return 1;
  return app.exec();
}

// The help viewer: the program's own window with the help page, at the topic.
// Links inside the page (and to other local pages beside it) are followed in
// the window; links that leave it go to the desktop's opener.
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <string>

#include "platform/ui/window.h"

namespace {

QPointer<QTextBrowser> helpBrowser;
std::string helpAddress;

bool StaysInside(const QUrl& url) {
  if (url.isRelative())
    return true;
  return url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile();
}

QTextBrowser* HelpBrowser() {
  if (helpBrowser)
    return helpBrowser;
  auto* browser = new QTextBrowser(nullptr);
  browser->setWindowFlag(Qt::Window, true);
  browser->setAttribute(Qt::WA_DeleteOnClose, false);
  browser->setWindowTitle(QStringLiteral("Quillmere Help"));
  browser->setOpenLinks(false);
  browser->setOpenExternalLinks(false);
  QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& link) {
    const QUrl target = browser->source().resolved(link);
    if (StaysInside(link) || StaysInside(target)) {
      browser->setSource(target);
      helpAddress = target.toString().toStdString();
    } else {
      StartProgram("xdg-open", target.toString().toUtf8().constData());
    }
  });
  // A screenful on small screens, a page beside the map on large ones.
  const UiRect area = WorkArea();
  const int w = std::min(560, std::max(200, int(area.right - area.left)));
  const int h = std::min(640, std::max(200, int(area.bottom - area.top)));
  browser->resize(w, h);
  helpBrowser = browser;
  return browser;
}

}  // namespace

bool ShowHelpWindow(const char* path, const char* anchor) {
  InitUserInterface();
  if (!path || !QFileInfo(QString::fromUtf8(path)).isReadable())
    return false;
  QUrl url = QUrl::fromLocalFile(QString::fromUtf8(path));
  if (anchor && *anchor)
    url.setFragment(QString::fromUtf8(anchor));
  QTextBrowser* browser = HelpBrowser();
  browser->setSource(url);
  if (anchor && *anchor)
    browser->scrollToAnchor(QString::fromUtf8(anchor));
  helpAddress = url.toString().toStdString();
  browser->show();
  browser->raise();
  browser->activateWindow();
  return true;
}

const char* HelpWindowAddress() { return helpBrowser && helpBrowser->isVisible() ? helpAddress.c_str() : ""; }

void CloseHelpWindow() {
  if (helpBrowser) {
    helpBrowser->hide();
    delete helpBrowser.data();
  }
  helpAddress.clear();
}

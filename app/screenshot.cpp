#include "app/screenshot.h"

#include "ui/Main.h"
#include "ui/controls/about_box.h"
#include "ui/history_page.h"

#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QTabWidget>
#include <QTextStream>

#include <memory>

namespace {

bool save(const QPixmap& picture, const QDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    const bool ok = picture.save(path, "PNG");
    QTextStream(ok ? stdout : stderr) << (ok ? "wrote " : "cannot write ") << path << Qt::endl;
    return ok;
}

} // namespace

int writeScreenshots(TfrmMain& window, const QString& folder)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << folder << Qt::endl;
        return 1;
    }
    window.BootMeUp();
    window.ensurePolished();
    bool ok = true;
    window.PageControl1->setCurrentWidget(window.tsMainApp);
    ok = save(window.grab(), dir, QStringLiteral("page-ip-test.png")) && ok;
    window.PageControl1->setCurrentWidget(window.tsPreferences);
    ok = save(window.grab(), dir, QStringLiteral("page-preferences.png")) && ok;
    // A grab shows nothing, so the page is told to read the history itself.
    window.PageControl1->setCurrentWidget(window.historyPage());
    window.historyPage()->load();
    ok = save(window.grab(), dir, QStringLiteral("page-history.png")) && ok;
    window.PageControl1->setCurrentWidget(window.tsMainApp);

    std::unique_ptr<QDialog> about(window.LMDAboutDlg1->build(&window));
    ok = save(about->grab(), dir, QStringLiteral("about-box.png")) && ok;
    window.PopupMenu1->ensurePolished();
    window.PopupMenu1->adjustSize();
    ok = save(window.PopupMenu1->grab(), dir, QStringLiteral("tray-menu.png")) && ok;
    return ok ? 0 : 1;
}

/*
 * Polishes the window, steps its tab control through three pages and grabs each into a PNG, then
 * does the same for the about box and the tray menu. Each grab draws the widget as it stands, so
 * selecting or filling a page has to come before its picture. A failed picture does not stop the
 * later ones; it only turns the exit code into 1.
 */
#include "app/screenshot.h"

#include "ui/Main.h"
#include "ui/controls/about_box.h"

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
    // Making "." creates the folder itself with any missing parents, and succeeds when it already
    // exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << folder << Qt::endl;
        return 1;
    }
    window.BootMeUp();
    window.ensurePolished();
    // The window's components, found by their names.
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    auto* mainApp = window.findChild<QWidget*>(QStringLiteral("tsMainApp"));
    auto* menu = window.findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    bool ok = true;
    pages->setCurrentWidget(mainApp);
    // The call stands left of &&, so the picture is still written after an earlier one failed, and
    // ok never returns to true.
    ok = save(window.grab(), dir, QStringLiteral("page-ip-test.png")) && ok;
    pages->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("tsPreferences")));
    ok = save(window.grab(), dir, QStringLiteral("page-preferences.png")) && ok;
    // A grab shows nothing, so the page is told to read the history itself; the page is in its
    // own module, so it is reached by its slot's name.
    pages->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("tsHistory")));
    // False when no invokable "load" matches; the page is then still grabbed, but the run counts
    // as failed.
    if (!QMetaObject::invokeMethod(window.historyPage(), "load")) {
        QTextStream(stderr) << "cannot show the history page" << Qt::endl;
        ok = false;
    }
    ok = save(window.grab(), dir, QStringLiteral("page-history.png")) && ok;
    pages->setCurrentWidget(mainApp);

    // Owned here, so the dialog is deleted on return, while the window passed to build still
    // exists.
    std::unique_ptr<QDialog> about(window.aboutBox().build(&window));
    ok = save(about->grab(), dir, QStringLiteral("about-box.png")) && ok;
    menu->ensurePolished();
    // The menu is not popped up here, so its size is fitted to its entries before the grab.
    menu->adjustSize();
    ok = save(menu->grab(), dir, QStringLiteral("tray-menu.png")) && ok;
    return ok ? 0 : 1;
}

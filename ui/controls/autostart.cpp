#include "ui/controls/autostart.h"

#include "ui/controls/dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSignalBlocker>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString configFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (xdg.startsWith(u'/'))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// One argument of an Exec line: quoted when it holds a reserved character, with the quoting
// backslashes then escaped again as the desktop file's string syntax wants; '%' is doubled so it
// is no field code.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString quoted;
    bool needsQuotes = false;
    for (QChar c : argument) {
        needsQuotes = needsQuotes || reserved.contains(c);
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    if (needsQuotes) {
        quoted.replace(u'\\', QStringLiteral("\\\\"));
        quoted = u'"' + quoted + u'"';
    }
    return quoted.replace(u'%', QStringLiteral("%%"));
}

// Root writing into a user's folder (sudo keeping HOME) hands what it makes to that user, who
// could not untick the box otherwise.
void giveToFolderOwner(const QString& configDir, const QStringList& made)
{
    struct stat st {};
    if (geteuid() != 0 || lstat(QFile::encodeName(configDir).constData(), &st) != 0 || st.st_uid == 0)
        return;
    for (const QString& path : made)
        if (lchown(QFile::encodeName(path).constData(), st.st_uid, st.st_gid) != 0)
            return;
}

QString writeEntry(const QString& program)
{
    const QString entry = AutostartEntry(program);
    if (entry.isEmpty())
        return QStringLiteral("The program's path cannot start a session: %1").arg(program);
    const QString path = AutostartEntryPath();
    const QString folder = QFileInfo(path).absolutePath();
    const bool newFolder = !QFileInfo::exists(folder);
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    giveToFolderOwner(configFolder(), newFolder ? QStringList{folder, path} : QStringList{path});
    return {};
}

} // namespace

QString AutostartEntryPath()
{
    return configFolder() + QStringLiteral("/autostart/netkestrel.desktop");
}

QString AutostartEntry(const QString& program)
{
    if (program.isEmpty() || program.contains(u'\n') || program.contains(u'\r'))
        return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Netkestrel\n"
                          "Comment=Checks from the inside out whether the network connection works\n"
                          "Exec=%1\n"
                          "Icon=netkestrel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
}

QString SetAutostart(bool on, const QString& program)
{
    if (on)
        return writeEntry(program);
    QFile file(AutostartEntryPath());
    if (file.exists() && !file.remove())
        return QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    return {};
}

QCheckBox* AddStartAtLogin(QWidget* page, int x, int y)
{
    auto* box = new QCheckBox(QStringLiteral("Start Netkestrel when I log in"), page);
    box->setObjectName(QStringLiteral("chkStartAtLogin"));
    box->move(x, y);
    box->adjustSize();
    QObject::connect(box, &QCheckBox::toggled, box, [box](bool on) {
        const QString error = SetAutostart(on, QCoreApplication::applicationFilePath());
        if (error.isEmpty())
            return;
        const QSignalBlocker quiet(box);
        box->setChecked(!on);
        ShowErrorDialog(QStringLiteral("Could not change the start at log-in\r") + error);
    });
    return box;
}

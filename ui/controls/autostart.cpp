/*
 * Starts the program at log-in by writing a desktop entry into the user's autostart folder, and
 * stops that by deleting it. The check box calls SetAutostart, which returns an empty string on
 * success or an error text; on an error the tick is put back and the text shown. Paths are escaped
 * differently for the two keys that hold them.
 */
#include "ui/controls/autostart.h"

#include "platform/files/user_folder.h"
#include "ui/controls/dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalBlocker>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString configFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative value is passed over in favour of ~/.config, since the base
    // directory rules accept only absolute paths.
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
        // These four stay special inside double quotes. A path a$b becomes a\$b here, then a\\$b
        // once the backslashes are doubled, and ends up as "a\\$b" with its quotes.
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

// A plain string value (TryExec): only the backslash needs its escape, a line break is refused
// before.
QString stringValue(const QString& text)
{
    QString escaped = text;
    return escaped.replace(u'\\', QStringLiteral("\\\\"));
}

// AutostartEntryPath spells this name and the folder out again, so a change here has to be made
// there too, or error messages name another file.
constexpr char kEntryName[] = "netkestrel.desktop";

std::string entryFolder()
{
    return QFile::encodeName(configFolder() + QStringLiteral("/autostart")).toStdString();
}

QString systemError(const QString& path, int err)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

QString writeEntry(const QString& program)
{
    // Built before the folder is opened, so an unusable path leaves the disk untouched.
    const QString entry = AutostartEntry(program);
    if (entry.isEmpty())
        return QStringLiteral("The program's path cannot start a session: %1").arg(program);
    // Under sudo -E the folder is the user's: made as theirs, never through a link.
    const platform::UserFolder folder(entryFolder(), platform::UserFolder::Create);
    if (!folder.ok())
        return QString::fromStdString(folder.error());
    const QByteArray bytes = entry.toUtf8();
    if (const int err = platform::ReplaceFileAt(folder.fd(), kEntryName, {bytes.constData(), std::size_t(bytes.size())}, 0644))
        return systemError(AutostartEntryPath(), err);
    return {};
}

QString removeEntry()
{
    const platform::UserFolder folder(entryFolder(), platform::UserFolder::OpenOnly);
    // No folder means no entry, which is already the wanted result; an entry that is gone at
    // unlinkat (ENOENT) counts as success for the same reason.
    if (folder.missing())
        return {};
    if (!folder.ok())
        return QString::fromStdString(folder.error());
    if (::unlinkat(folder.fd(), kEntryName, 0) != 0 && errno != ENOENT)
        return systemError(AutostartEntryPath(), errno);
    return {};
}

} // namespace

QString AutostartEntryPath()
{
    return configFolder() + QStringLiteral("/autostart/netkestrel.desktop");
}

QString AutostartEntry(const QString& program)
{
    // A line break would end the key's line and let the rest of the path be read as a line of its
    // own.
    if (program.isEmpty() || program.contains(u'\n') || program.contains(u'\r'))
        return {};
    // Both values go into one arg call, which replaces the markers in a single pass, so a path
    // containing %2 is not filled in again. For /opt/my app/nk, TryExec gets the bare path and
    // Exec gets it in double quotes.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Netkestrel\n"
                          "Comment=Checks from the inside out whether the network connection works\n"
                          "TryExec=%1\n"
                          "Exec=%2 --minimised\n"
                          "Icon=netkestrel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(stringValue(program), execArgument(program));
}

QString SetAutostart(bool on, const QString& program)
{
    return on ? writeEntry(program) : removeEntry();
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
        // Without the blocker, putting the tick back would emit toggled and run SetAutostart again
        // with the opposite value.
        const QSignalBlocker quiet(box);
        box->setChecked(!on);
        ShowErrorDialog(QStringLiteral("Could not change the start at log-in\r") + error);
    });
    return box;
}

#include "ui/controls/form_storage.h"

#include "platform/core/service.h"
#include "platform/core/system_message.h"
#include "platform/registry/registry.h"
#include "ui/controls/dialogs.h"
#include "ui/controls/session_end.h"
#include "ui/controls/stored_props.h"
#include "ui/controls/window_placement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

#include <iostream>

using platform::ERegistryException;
using platform::RegValue;
using platform::RegValues;

namespace {

// The values of the window's key as the registry classes read them: a text value or a default.
class StoredSection {
public:
    explicit StoredSection(RegValues values) : values_(std::move(values)) {}

    // The text, or fallback when the value is missing; a value of another type is an error.
    QString readString(const QString& name, const QString& fallback) const
    {
        const RegValue* v = platform::FindRegValue(values_, name.toStdString());
        if (!v)
            return fallback;
        if (!v->isText())
            throw ERegistryException("Invalid data type for '" + name.toStdString() + "'");
        return QString::fromStdString(v->data);
    }

    int readInteger(const QString& name, int fallback) const
    {
        bool ok = false;
        const int v = readString(name, QString()).toInt(&ok);
        return ok ? v : fallback;
    }

    bool isText(const QString& name) const
    {
        const RegValue* v = platform::FindRegValue(values_, name.toStdString());
        return v && v->isText();
    }

private:
    RegValues values_;
};

QString sizedName(const QString& name)
{
    const QSize s = placement::screenSize();
    return QStringLiteral("%1(%2x%3)").arg(name).arg(s.width()).arg(s.height());
}

// The resolution-specific value, else the plain one; empty when neither holds text.
QString readPosition(const StoredSection& s, const QString& name)
{
    const QString sized = s.readString(sizedName(name), QString());
    return sized.isEmpty() ? s.readString(name, QString()) : sized;
}

// Words 1 to 4 of a position text, split at blanks and commas; fallback for a missing or
// non-numeric word.
void readWords(const QString& text, std::array<int*, 4> targets, std::array<int, 4> fallback)
{
    static const QRegularExpression separators(QStringLiteral("[ ,]+"));
    const QStringList words = text.split(separators, Qt::SkipEmptyParts);
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = i < words.size() ? words[i].toInt(&ok) : 0;
        *targets[i] = ok ? v : fallback[i];
    }
}

void restorePlacement(QWidget* form, const StoredSection& s)
{
    WindowPlacement p = placement::of(form);
    p.flags = s.readInteger(QStringLiteral("Flags"), p.flags);
    const QString minMax = readPosition(s, QStringLiteral("MinMaxPos"));
    if (!minMax.isEmpty())
        readWords(minMax, {&p.minX, &p.minY, &p.maxX, &p.maxY}, {0, 0, 0, 0});
    const QString norm = readPosition(s, QStringLiteral("NormPos"));
    if (!norm.isEmpty()) {
        const QRect r(form->pos(), form->size());
        readWords(norm, {&p.left, &p.top, &p.right, &p.bottom},
                  {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
    }
    const int ppi = s.readInteger(QStringLiteral("PixelsPerInch"), placement::pixelsPerInch());
    // A stored place from another pixel density would put the designed layout out of scale.
    if ((!minMax.isEmpty() || !norm.isEmpty()) && ppi == placement::pixelsPerInch() && p.left < p.right)
        placement::apply(form, p);
}

// Each preference on its own: one that is not text or cannot be converted is skipped silently.
void restoreProps(QWidget* form, const QStringList& entries, const StoredSection& s)
{
    for (const QString& entry : entries) {
        const auto prop = StoredProp::find(form, entry);
        if (!prop)
            continue;
        try {
            prop->setFromText(TrimBlanks(s.readString(prop->valueName(), prop->text())));
        } catch (const ERegistryException&) {
        }
    }
}

QString placementText(int a, int b, int c, int d)
{
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

RegValues valuesToSave(QWidget* form, const QStringList& entries, int version, bool fromDestroy)
{
    const WindowPlacement p = placement::of(form);
    const QString minMax = placementText(p.minX, p.minY, p.maxX, p.maxY);
    const QString norm = placementText(p.left, p.top, p.right, p.bottom);
    const QList<QPair<QString, QString>> fixed = {
        {QStringLiteral("FormVersion"), QString::number(version)},
        {QStringLiteral("Flags"), QString::number(p.flags)},
        {QStringLiteral("ShowCmd"), QString::number(p.showCmd)},
        {QStringLiteral("PixelsPerInch"), QString::number(placement::pixelsPerInch())},
        {sizedName(QStringLiteral("MinMaxPos")), minMax},
        {QStringLiteral("MinMaxPos"), minMax},
        {sizedName(QStringLiteral("NormPos")), norm},
        {QStringLiteral("NormPos"), norm},
        {QStringLiteral("Visible"), fromDestroy ? QStringLiteral("1") : QStringLiteral("0")},
    };
    RegValues values;
    for (const auto& [name, text] : fixed)
        values.emplace_back(name.toStdString(), RegValue::text(text.toStdString()));
    for (const QString& entry : entries)
        if (const auto prop = StoredProp::find(form, entry))
            values.emplace_back(prop->valueName().toStdString(), RegValue::text(prop->text().toStdString()));
    return values;
}

} // namespace

FormStorage::FormStorage(QWidget* form, const QString& formClassName)
    : QObject(nullptr), form_(form), formClassName_(formClassName)
{
}

std::string FormStorage::appKeyPath() const
{
    const QString exe = executablePath_.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath_;
    return "Software\\" + QFileInfo(exe).completeBaseName().toStdString();
}

std::string FormStorage::formKeyPath() const
{
    return appKeyPath() + "\\" + formClassName_.toStdString();
}

void FormStorage::restore()
{
    restored_ = true;
    saved_ = false;
    platform::Registry& registry = platform::service<platform::Registry>();
    registry.createKey(appKeyPath()); // as the system opens it; a failure shows at the save
    const StoredSection s(registry.readKey(formKeyPath()).value_or(RegValues{}));
    if (s.readInteger(QStringLiteral("FormVersion"), 0) < version_)
        return;
    restorePlacement(form_, s);
    restoreProps(form_, storedProps_, s);
}

void FormStorage::save(bool fromDestroy)
{
    const RegValues values = valuesToSave(form_, storedProps_, version_, fromDestroy);
    // Marked first: a failed save is not tried again at the destruction.
    saved_ = true;
    const platform::RegWriteResult r = platform::service<platform::Registry>().writeValues(formKeyPath(), values);
    if (r.code == platform::NO_ERROR || r.stored >= values.size())
        return;
    const std::string message = "Failed to set data for '" + values[r.stored].first + "'";
    // The cause (a full disk, a lock held elsewhere) goes to standard error; the dialog shows the
    // registry classes' own message, and only while a user is there to answer it.
    std::cerr << "netkestrel: preferences not saved: " << message << ": " << platform::SystemMessageText(r.code)
              << std::endl;
    if (!SessionEnd::ending())
        throw ERegistryException(message);
}

void FormStorage::onShow()
{
    RunHandler([this] {
        if (!restored_)
            restore();
        else
            saved_ = false; // the window is in use again: its destruction saves once more
    });
}

void FormStorage::onCloseQuery(bool canClose)
{
    RunHandler([&] {
        if (canClose && active_ && restored_)
            save(false);
    });
}

void FormStorage::onDestroy()
{
    RunHandler([this] {
        if (active_ && restored_ && !saved_)
            save(true);
    });
}

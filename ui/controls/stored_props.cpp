/*
 * Ties a "component.Property" entry to one control of a form and moves its value to and from text.
 * find() checks the control's class before it makes a StoredProp and records the matching kind;
 * text() and setFromText() switch on that kind and cast without checking again. The object keeps a
 * plain pointer to the control, so it must not be used once the control is gone.
 */
#include "ui/controls/stored_props.h"

#include "platform/registry/value_text.h"
#include "ui/controls/spin_edit.h"

#include <QCheckBox>
#include <QLineEdit>

#include <charconv>

QString TrimBlanks(const QString& s)
{
    return QString::fromStdString(platform::TrimBlanks(s.toStdString()));
}

QString FormatGeneral(double v)
{
    char buf[64];
    // Shortest text that reads back as the same number; never locale-dependent.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
    // to_chars() writes no terminating zero, so the length has to come from r.ptr.
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

std::optional<double> ParseDecimal(const QString& text) { return platform::ParseDecimal(text.toStdString()); }

std::optional<StoredProp> StoredProp::find(QWidget* form, const QString& entry)
{
    const int dot = entry.indexOf(u'.');
    // Refuses both a missing dot (-1) and an empty component (0). Only the first dot splits:
    // "a.b.Text" gives component "a" and property "b.Text", which matches no kind below.
    if (dot <= 0)
        return std::nullopt;
    const QString component = entry.left(dot);
    const QString property = entry.mid(dot + 1);
    QObject* target = form->findChild<QObject*>(component);
    if (!target)
        return std::nullopt;
    if (property == u"Checked" && qobject_cast<QCheckBox*>(target))
        return StoredProp(target, Kind::Checked, component, property);
    if (property == u"Value" && qobject_cast<SpinEdit*>(target))
        return StoredProp(target, Kind::Value, component, property);
    if (property == u"Text" && qobject_cast<QLineEdit*>(target))
        return StoredProp(target, Kind::Text, component, property);
    return std::nullopt;
}

QString StoredProp::text() const
{
    switch (kind_) {
    case Kind::Checked:
        return static_cast<QCheckBox*>(target_)->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Value:
        return FormatGeneral(static_cast<SpinEdit*>(target_)->value());
    case Kind::Text:
        return TrimBlanks(static_cast<QLineEdit*>(target_)->text());
    }
    return {};
}

bool StoredProp::setFromText(const QString& text) const
{
    switch (kind_) {
    case Kind::Checked: {
        const bool isTrue = text.compare(u"True", Qt::CaseInsensitive) == 0;
        // Either word is taken in any letter case; other text, such as "1", returns before the box
        // is touched.
        if (!isTrue && text.compare(u"False", Qt::CaseInsensitive) != 0)
            return false;
        static_cast<QCheckBox*>(target_)->setChecked(isTrue);
        return true;
    }
    case Kind::Value: {
        const auto v = ParseDecimal(text);
        if (v)
            static_cast<SpinEdit*>(target_)->setValue(*v);
        return v.has_value();
    }
    case Kind::Text:
        static_cast<QLineEdit*>(target_)->setText(text);
        return true;
    }
    return false;
}

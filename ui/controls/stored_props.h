#pragma once
// The stored properties of a window: "component.Property" entries, each naming a child of the
// window by object name and one property of it, and their text forms in the registry.
// Check boxes keep Checked as "True"/"False"; spin edits keep Value as a number in general
// format; edits keep Text.

#include <QString>

#include <optional>

class QObject;
class QWidget;

class StoredProp {
public:
    enum class Kind { Checked, Value, Text };

    // The entry's component and property, when the window has such a component of a kind that
    // carries the property.
    static std::optional<StoredProp> find(QWidget* form, const QString& entry);

    // The value name: component, "_", property.
    QString valueName() const { return component_ + u'_' + property_; }
    // The control's current value as its registry text (a text without surrounding blanks).
    QString text() const;
    // Sets the control from a registry text; false (control unchanged) when it cannot be converted.
    bool setFromText(const QString& text) const;

private:
    StoredProp(QObject* target, Kind kind, QString component, QString property)
        : target_(target), kind_(kind), component_(std::move(component)), property_(std::move(property))
    {
    }

    QObject* target_;
    Kind kind_;
    QString component_;
    QString property_;
};

// Blanks and control characters removed at both ends.
QString TrimBlanks(const QString& s);

// A number in general format with "." as the decimal separator, whatever the locale:
// plain digits for a whole number.
QString FormatGeneral(double v);

// A decimal number with an optional sign, fraction and exponent, "." as the separator.
std::optional<double> ParseDecimal(const QString& text);

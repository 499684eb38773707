/*
 * The widgets are made by the member initialisers, which run before the constructor body gives
 * them ranges and values and hands the store its property list. The store finds each widget by
 * object name, so the names given to check() and named() must match those in kStoredProps.
 */
#pragma once
// A small window with the thirteen stored preferences, named, ranged and set as the program's
// first start has them, and a settings store over them. Stands in for the main window where a
// test is about the store alone.

#include "ui/controls/form_storage.h"
#include "ui/controls/spin_edit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

// Each entry is an object name, a dot and the property to store. A new preference needs both an
// entry here and a widget of that name below.
inline const QStringList kStoredProps = {
    "chkPopulateAtStart.Checked", "chkStartMinimised.Checked", "chkToTray.Checked",
    "chkTestAfterPop.Checked",    "edTarget.Text",             "spinSize.Value",
    "spinTimeOut.Value",          "spinTTL.Value",             "chkTimedTesting.Checked",
    "spinWarnSensitivity.Value",  "chkWarnOnManual.Checked",   "spinTestSpeed.Value",
    "chkRestoreOnWarn.Checked",
};

class PrefsForm : public QWidget {
public:
    explicit PrefsForm(const QString& exe = QStringLiteral("/opt/bin/netkestrel"))
    {
        chkToTray->setChecked(true);
        // Minimum, maximum, step, length in characters and first value, in that order.
        spin(spinSize, 1, 9999, 8, 4, 32);
        spin(spinTimeOut, 1, 99999, 1000, 5, 5000);
        spin(spinTTL, 1, 9999, 50, 4, 150);
        spin(spinTestSpeed, 10, 600, 10, 3, 60);
        spin(spinWarnSensitivity, 0, 3, 1, 1, 3);
        move(409, 135);
        resize(670, 535);
        store.setStoredProps(kStoredProps);
        store.setExecutablePath(exe);
    }

    QCheckBox* chkPopulateAtStart = check("chkPopulateAtStart");
    QCheckBox* chkStartMinimised = check("chkStartMinimised");
    QCheckBox* chkToTray = check("chkToTray");
    QCheckBox* chkTestAfterPop = check("chkTestAfterPop");
    QCheckBox* chkTimedTesting = check("chkTimedTesting");
    QCheckBox* chkWarnOnManual = check("chkWarnOnManual");
    QCheckBox* chkRestoreOnWarn = check("chkRestoreOnWarn");
    QLineEdit* edTarget = named<QLineEdit>("edTarget");
    SpinEdit* spinSize = named<SpinEdit>("spinSize");
    SpinEdit* spinTimeOut = named<SpinEdit>("spinTimeOut");
    SpinEdit* spinTTL = named<SpinEdit>("spinTTL");
    SpinEdit* spinTestSpeed = named<SpinEdit>("spinTestSpeed");
    SpinEdit* spinWarnSensitivity = named<SpinEdit>("spinWarnSensitivity");
    // Destroyed before the QWidget base deletes its children, so the widgets outlive the store.
    FormStorage store{this, QStringLiteral("TfrmMain")};

private:
    // The form is the parent and deletes the widget, so the members are plain pointers.
    template <class W>
    W* named(const char* name)
    {
        auto* w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    QCheckBox* check(const char* name) { return named<QCheckBox>(name); }
    // The bounds come before the value because setValue() clamps to the bounds in force: with a
    // maximum of 600, a first value of 700 would become 600.
    static void spin(SpinEdit* s, int min, int max, int step, int chars, int first)
    {
        s->setMinValue(min);
        s->setMaxValue(max);
        s->setIncrement(step);
        s->setMaxLength(chars);
        s->setValue(first);
    }
};

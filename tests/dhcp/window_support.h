#pragma once
// What the window tests of release and renew share: recorded message boxes, readable QStrings.

#include "ui/controls/dialogs.h"

#include <QString>
#include <QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

struct RecordingDialogs final : Dialogs {
    QStringList errors;
    QStringList exceptions;
    void errorDialog(const QString& message) override { errors << message; }
    void exceptionBox(const QString& message) override { exceptions << message; }
};

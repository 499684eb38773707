#pragma once
// The message boxes recorded instead of shown, for the dialogs' scope.

#include "platform/core/service.h"
#include "ui/controls/dialogs.h"

#include <QStringList>

namespace nk_test {

struct RecordingDialogs final : Dialogs {
    void errorDialog(const QString& message) override { errors << message; }
    void exceptionBox(const QString& message) override { exceptions << message; }
    // Answers with saveAs (empty: cancelled) and keeps what was suggested.
    QString saveFileName(const QString&, const QString& suggested, const QString&) override
    {
        suggestedFiles << suggested;
        return saveAs;
    }
    QStringList errors;
    QStringList exceptions;
    QStringList suggestedFiles;
    QString saveAs;

private:
    platform::ScopedService<Dialogs> use_{*this};
};

} // namespace nk_test

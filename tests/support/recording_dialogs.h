#pragma once
// The message boxes recorded instead of shown, for the dialogs' scope.

#include "platform/core/service.h"
#include "ui/controls/dialogs.h"

#include <QStringList>

namespace nk_test {

struct RecordingDialogs final : Dialogs {
    void errorDialog(const QString& message) override { errors << message; }
    void exceptionBox(const QString& message) override { exceptions << message; }
    QStringList errors;
    QStringList exceptions;

private:
    platform::ScopedService<Dialogs> use_{*this};
};

} // namespace nk_test

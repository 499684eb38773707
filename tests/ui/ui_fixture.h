#pragma once
// A main window built offscreen, with the message boxes recorded instead of shown.

#include "platform/core/service.h"
#include "ui/Main.h"
#include "ui/controls/dialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct RecordingDialogs final : Dialogs {
    QStringList errors;
    QStringList exceptions;
    void errorDialog(const QString& message) override { errors << message; }
    void exceptionBox(const QString& message) override { exceptions << message; }
};

class MainWindowTest : public ::testing::Test {
protected:
    // Each test starts from a fresh user profile: nothing stored, nothing left behind.
    void SetUp() override
    {
        ASSERT_TRUE(profile.isValid());
        qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
        window = std::make_unique<TfrmMain>();
        // These tests click and type like a user but never populate, test, release or renew
        // from this machine's network: the actions only report that they ran.
        for (QAction* action : {window->actPopulate, window->actTest, window->actRelease, window->actRenew})
            QObject::disconnect(action, &QAction::triggered, window.get(), nullptr);
    }
    void TearDown() override { window.reset(); }

    QTemporaryDir profile;
    RecordingDialogs dialogs;
    platform::ScopedService<Dialogs> useDialogs{dialogs};
    std::unique_ptr<TfrmMain> window;
};

#pragma once
// A main window built offscreen, with the message boxes recorded instead of shown.

#include "tests/support/recording_dialogs.h"
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class MainWindowTest : public ::testing::Test {
protected:
    // Each test starts from a fresh user profile: nothing stored, nothing left behind.
    void SetUp() override
    {
        ASSERT_TRUE(profile.isValid());
        qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
        window = std::make_unique<nk_test::TestWindow>();
        // These tests click and type like a user but never populate, test, release or renew
        // from this machine's network: the actions only report that they ran. A fixture with a
        // fake IP helper keeps Populate.
        for (QAction* action : {window->actPopulate, window->actTest, window->actRelease, window->actRenew})
            if (action != window->actPopulate || !keepPopulate)
                QObject::disconnect(action, &QAction::triggered, window.get(), nullptr);
    }
    void TearDown() override { window.reset(); }

    bool keepPopulate = false;
    QTemporaryDir profile;
    nk_test::RecordingDialogs dialogs;
    std::unique_ptr<nk_test::TestWindow> window;
};

// The window with the history store's folder ($XDG_STATE_HOME) in a temporary folder of its own.
class StateFolderWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        qunsetenv("XDG_STATE_HOME");
    }

    QTemporaryDir state;
};

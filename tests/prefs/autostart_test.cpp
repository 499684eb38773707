/*
 * Checks that the log-in check box and the desktop entry in the autostart folder stay in step. The
 * window tests follow a tick from the box to the entry, through the stored preference and back
 * into a new window, and cover a write that fails. The AutostartEntry tests work without a window:
 * they call SetAutostart or AutostartEntry directly and look at the file or text that results. The
 * tests share no state, since those that touch files point the configuration home at a temporary
 * folder of their own. Two of them need root and are skipped otherwise.
 */
#include "tests/support/test_window.h"
#include "ui/controls/autostart.h"
#include "ui/controls/form_storage.h"

#include "platform/core/service.h"
#include "platform/registry/registry.h"
#include "tests/registry/temp_dir.h"
#include "tests/support/recording_dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

using namespace platform;
using namespace nk_test;

namespace {

// Sets up a window over an empty configuration folder. The folder and the configuration home are
// declared before the window and so outlive it; the entry is written inside that folder and not in
// the real one of whoever runs the tests.
class StartAtLoginTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<nk_test::TestWindow>();
        // Cuts whatever listens to the timer, so a timeout cannot start anything during a test.
        QObject::disconnect(window->timTesty, &QTimer::timeout, nullptr, nullptr);
        box = window->findChild<QCheckBox*>("chkStartAtLogin");
        // A fatal failure in SetUp() keeps the test body from running, so the bodies can use box
        // without checking it.
        ASSERT_NE(box, nullptr);
    }
    std::string entry() const { return dir_.file("autostart/netkestrel.desktop"); }

    TempDir dir_;
    ScopedConfigHome home_{dir_.path()};
    RecordingDialogs dialogs_;
    std::unique_ptr<nk_test::TestWindow> window;
    // Owned by the window. It dangles once window is reset or replaced, so a test that makes a
    // second window has to look the box up again.
    QCheckBox* box = nullptr;
};

// The entry's line that starts with `key` and '=', whole; empty when there is none.
std::string entryLine(const std::string& text, const std::string& key)
{
    // The newline in front anchors the key to the start of a line: "Exec" finds "\nExec=" and does
    // not stop at the end of "TryExec=". A key on the very first line of the text is not found.
    const auto from = text.find('\n' + key + '=');
    // Skips the newline that was matched and takes the text up to the next one. If none follows,
    // the length becomes very large and substr() takes the rest of the text.
    return from == std::string::npos ? std::string() : text.substr(from + 1, text.find('\n', from + 1) - from - 1);
}

std::string execLine(const std::string& text) { return entryLine(text, "Exec"); }

} // namespace

TEST_F(StartAtLoginTest, TickingWritesTheEntryAndUntickingRemovesIt)
{
    window->FormStorage1->onShow();
    EXPECT_EQ(box->text(), "Start Netkestrel when I log in");
    EXPECT_FALSE(box->isChecked()) << "off at the first start";
    EXPECT_FALSE(std::filesystem::exists(entry()));

    box->click();
    ASSERT_TRUE(std::filesystem::exists(entry()));
    const std::string text = ReadFileBytes(entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n"));
    // At log-in into the tray, and only while the program is still installed where it was.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    // The program here is the test executable itself. The expected line has no quotes, so this
    // holds for a build path without spaces or other characters that need quoting.
    EXPECT_EQ(execLine(text), "Exec=" + program + " --minimised");
    EXPECT_EQ(entryLine(text, "TryExec"), "TryExec=" + program);

    box->click();
    EXPECT_FALSE(std::filesystem::exists(entry()));
    // Neither the writing nor the removing may have raised an error dialog; the messages are
    // printed if one did.
    EXPECT_TRUE(dialogs_.errors.isEmpty()) << dialogs_.errors.join('\n').toStdString();
}

TEST_F(StartAtLoginTest, StoredAfterTheSpecifiedValuesAndRestored)
{
    window->show();
    // After show(), so that the restore does not undo the tick, and before close(), which saves
    // it.
    box->setChecked(true);
    window->close();
    window.reset();

    const auto values = Registry::real().readKey("Software\\prefs_tests\\TfrmMain");
    ASSERT_TRUE(values.has_value());
    // 23 values up to this box and the five alert values after it. The check is fatal because the
    // lines below index into the list.
    ASSERT_EQ(values->size(), 28u);
    EXPECT_EQ((*values)[21].first, "chkRestoreOnWarn_Checked") << "the specified values keep their places";
    // Counted from zero, so index 22 is the 23rd value, right after the 22 that end with
    // chkRestoreOnWarn.
    EXPECT_EQ((*values)[22].first, "chkStartAtLogin_Checked");
    EXPECT_EQ((*values)[22].second, RegValue::text("True"));

    // The entry deleted behind the program's back comes again with the stored preference.
    std::filesystem::remove(entry());
    window = std::make_unique<nk_test::TestWindow>();
    QObject::disconnect(window->timTesty, &QTimer::timeout, nullptr, nullptr);
    window->show();
    // Looked up anew, because box pointed into the first window.
    EXPECT_TRUE(window->findChild<QCheckBox*>("chkStartAtLogin")->isChecked());
    // Restoring the tick is enough to write the entry again; nobody clicked in this window.
    EXPECT_TRUE(std::filesystem::exists(entry()));
}

TEST_F(StartAtLoginTest, UseDefaultsLeavesTheSessionStartAlone)
{
    // The box is off by default, so ticking it first shows that "Use Defaults" passes over it and
    // leaves the file in place.
    box->click();
    window->btnDefaults->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(std::filesystem::exists(entry()));
}

TEST_F(StartAtLoginTest, AnEntryThatCannotBeWrittenIsReportedAndTheBoxGoesBack)
{
    // A plain file with the folder's name makes creating the entry impossible whatever the
    // permissions are, so the test also works as root, whom a read-only folder would not stop.
    WriteFileBytes(dir_.file("autostart"), "a file where the folder should be");
    box->click();
    EXPECT_FALSE(box->isChecked());
    // Fatal, because front() below needs an element. Exactly one message also means that setting
    // the box back did not report a second error.
    ASSERT_EQ(dialogs_.errors.size(), 1);
    // The headline ends at the carriage return; the reason after it is left open here.
    EXPECT_TRUE(dialogs_.errors.front().startsWith("Could not change the start at log-in\r"))
        << dialogs_.errors.front().toStdString();
}

TEST_F(StartAtLoginTest, StandsBelowTheSpecifiedControlsInsideThePage)
{
    window->show();
    const QRect placed = box->geometry();
    EXPECT_TRUE(window->tsPreferences->rect().contains(placed)) << "cut off by the page";
    EXPECT_GE(placed.top(), window->chkRestoreOnWarn->geometry().bottom());
    // Direct children have their geometry in the page's coordinates, as box does, so the
    // rectangles can be compared as they are.
    for (QWidget* other : window->tsPreferences->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != box && other->isVisible()) {
            EXPECT_FALSE(other->geometry().intersects(placed)) << other->objectName().toStdString();
        }
    }
}

// Root (sudo keeping HOME) ticking the box in a user's config folder: the user can untick it later.
TEST(AutostartEntry, RootHandsWhatItMakesInAUsersFolderToThatUser)
{
    // Giving files to another user takes root's rights, so without them there is nothing to check
    // here.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    TempDir dir;
    // Makes the configuration folder belong to a user other than root, the case in which ownership
    // has to be passed on.
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    ScopedConfigHome home(dir.path());
    ASSERT_TRUE(SetAutostart(true, "/usr/bin/netkestrel").isEmpty());
    // Both the folder and the entry are new, and both have to be handed over: in a folder left to
    // root the user could not delete the entry.
    for (const std::string& made : {dir.file("autostart"), dir.file("autostart/netkestrel.desktop")}) {
        struct stat st {};
        ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 65534u) << made;
    }
}

// The attacks on it: a link the user planted where the folder or the entry goes leads root
// nowhere, and nothing of root's is made or changed.
TEST(AutostartEntry, RootFollowsNoLinkTheUserPlanted)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    namespace fs = std::filesystem;
    TempDir dir;
    TempDir rootOnly; // stands for /etc/xdg/autostart
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    ScopedConfigHome home(dir.path());
    const std::string rootsEntry = rootOnly.file("netkestrel.desktop");
    WriteFileBytes(rootsEntry, "root's own entry");
    // Compares the list of names as well as the content, so a file added, removed or rewritten in
    // the folder shows.
    const auto rootsFolderIsUntouched = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(rootOnly.path()))
            names.push_back(entry.path().filename().string());
        return names == std::vector<std::string>{"netkestrel.desktop"} && ReadFileBytes(rootsEntry) == "root's own entry";
    };

    // First case: the autostart folder itself is a link to root's folder.
    fs::create_directory_symlink(rootOnly.path(), dir.file("autostart"));
    // Ticking and unticking must both stop with the same message, because removing through the
    // link would delete root's own entry.
    for (const bool on : {true, false}) {
        EXPECT_EQ(SetAutostart(on, "/usr/bin/netkestrel").toStdString(),
                  dir.file("autostart") + " is a link, and root follows no link into a user's folder");
        EXPECT_TRUE(rootsFolderIsUntouched()) << (on ? "ticking" : "unticking");
    }

    // Removes the link and not the folder it points to. The second case follows: a real folder of
    // the user's in which the entry is a link.
    fs::remove(dir.file("autostart"));
    ASSERT_TRUE(fs::create_directory(dir.file("autostart")));
    ASSERT_EQ(chown(dir.file("autostart").c_str(), 65534, 65534), 0);
    fs::create_symlink(rootsEntry, dir.file("autostart/netkestrel.desktop"));
    // An empty string means success. Here the link is replaced by a new file instead of the call
    // being refused.
    EXPECT_EQ(SetAutostart(true, "/usr/bin/netkestrel").toStdString(), "");
    EXPECT_TRUE(rootsFolderIsUntouched());
    struct stat st {};
    // lstat() describes the name itself. stat() would follow a link and report a regular file even
    // if the link were still there.
    ASSERT_EQ(lstat(dir.file("autostart/netkestrel.desktop").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was written through";
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_TRUE(ReadFileBytes(dir.file("autostart/netkestrel.desktop")).starts_with("[Desktop Entry]\n"));
    EXPECT_EQ(SetAutostart(false, "/usr/bin/netkestrel").toStdString(), "");
    EXPECT_FALSE(fs::exists(dir.file("autostart/netkestrel.desktop")));
    EXPECT_TRUE(rootsFolderIsUntouched());
}

TEST(AutostartEntry, TheExecLineStartsExactlyTheProgramInTheTray)
{
    // Exec is unescaped twice, first as a string and then as a quoted argument, so a quote, $ or
    // backtick gets two backslashes and a backslash becomes four. A space just needs the quotes
    // around the path, and % is doubled because a single one starts a field code. TryExec is a
    // plain string: there a backslash is doubled and the rest stays. A path with a line break, or
    // an empty one, gives no entry.
    const struct {
        const char* program;
        const char* exec; // nullptr: no entry
        const char* tryExec;
    } cases[] = {
        {"/usr/bin/netkestrel", "Exec=/usr/bin/netkestrel --minimised", "TryExec=/usr/bin/netkestrel"},
        {"/opt/my tools/netkestrel", "Exec=\"/opt/my tools/netkestrel\" --minimised",
         "TryExec=/opt/my tools/netkestrel"},
        {"/opt/a\"b$c`d/nk", "Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d/nk\" --minimised", "TryExec=/opt/a\"b$c`d/nk"},
        {"/opt/back\\slash/nk", "Exec=\"/opt/back\\\\\\\\slash/nk\" --minimised", "TryExec=/opt/back\\\\slash/nk"},
        {"/opt/100%/nk", "Exec=/opt/100%%/nk --minimised", "TryExec=/opt/100%/nk"},
        {"/opt/%1/nk", "Exec=/opt/%%1/nk --minimised", "TryExec=/opt/%1/nk"},
        {"/opt/line\nbreak/nk", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = AutostartEntry(QString::fromUtf8(c.program)).toStdString();
        if (!c.exec) {
            EXPECT_TRUE(text.empty()) << c.program;
        } else {
            // The whole line is compared, so an additional argument or a missing --minimised fails
            // too.
            EXPECT_EQ(execLine(text), c.exec) << c.program;
            EXPECT_EQ(entryLine(text, "TryExec"), c.tryExec) << c.program;
        }
    }
}

// Outage entries for the journal: the datagram's bytes as the native protocol reads them, the
// send to a socket bound here, and which passes begin or end an outage: the same outages, with the
// same layers and durations, that FindOutages finds in the history.

#include "history/outage_journal.h"
#include "platform/core/journal.h"
#include "platform/core/unique_fd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using diagnosis::Layer;
using history::OutageChange;
using history::VerdictAt;

// Each case compares the whole datagram as one string, so a stray byte, a missing line feed or a
// changed field order fails it. A value without a line feed is written as NAME=value. One with a
// line feed needs the binary form, as its own line feed would otherwise end the field early.
TEST(JournalDatagram, WritesFieldsAsTheNativeProtocolReadsThem)
{
    // The binary case gives its length explicitly because the literal holds zero bytes, at which a
    // plain C string would stop. The 26 bytes are 8 for the name and its line feed, 8 for the
    // length, and 10 for the value with its closing line feed. The length field says 9, since it
    // does not count that closing line feed.
    const struct {
        const char* name;
        platform::JournalFields fields;
        std::string bytes;
    } cases[] = {
        {"plain lines",
         {{"MESSAGE", "Network outage began"}, {"PRIORITY", "4"}},
         "MESSAGE=Network outage began\nPRIORITY=4\n"},
        {"an empty value and an equals sign in one", {{"LAYER", ""}, {"MESSAGE", "a=b"}}, "LAYER=\nMESSAGE=a=b\n"},
        {"a line feed: length-prefixed, little-endian",
         {{"MESSAGE", "two\nlines"}},
         std::string("MESSAGE\n\x09\0\0\0\0\0\0\0two\nlines\n", 26)},
        {"names the journal refuses are left out",
         {{"_PID", "1"}, {"layer", "x"}, {"", "x"}, {"9LIVES", "x"}, {"A-B", "x"}, {"CODE_LINE", "7"}},
         "CODE_LINE=7\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::JournalDatagram(c.fields), c.bytes) << c.name;
}

// Stands in for the journal: SetUp binds a datagram socket to a file in a temporary folder, the
// tests send to path_, and receive() reads back what arrived.
class JournalSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders.
        folder_ = std::filesystem::temp_directory_path() / ("nk-journal-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "socket").string();
        fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short of the array, so the path
        // always ends in a NUL.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        // Binding creates the socket file that the sender looks up by path. Without it the tests
        // would have no receiver, so a failure here stops the test.
        ASSERT_EQ(::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    // Closing a bound Unix socket does not delete its file, so the folder is removed with whatever
    // it still holds.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Takes one waiting datagram, or gives an empty string when there is none. It does not block,
    // so an entry that was never sent shows up as a failed comparison and not as a hanging test.
    std::string receive()
    {
        std::string bytes(65536, '\0');
        const ssize_t got = ::recv(fd_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
        // A failed read returns -1, which as a size would be enormous, so it is turned into 0
        // before the cast.
        bytes.resize(got < 0 ? 0 : std::size_t(got));
        return bytes;
    }

    std::filesystem::path folder_;
    std::string path_;
    platform::UniqueFd fd_;
};

// One read must return the complete entry. An entry split over several sends would leave just its
// first part here.
TEST_F(JournalSocket, OneEntryIsOneDatagram)
{
    const platform::JournalFields entry = history::OutageEntry({true, Layer::Gateway, 0});
    EXPECT_TRUE(platform::SendToJournal(entry, path_));
    EXPECT_EQ(receive(), platform::JournalDatagram(entry));
}

TEST_F(JournalSocket, NoJournalThereIsNoError)
{
    // The two paths fail differently: the first fits into a socket address but names no file, the
    // second has 200 characters and is longer than sun_path can hold.
    EXPECT_FALSE(platform::SendToJournal({{"MESSAGE", "x"}}, path_ + ".missing"));
    EXPECT_FALSE(platform::SendToJournal({{"MESSAGE", "x"}}, std::string(200, 'x')));
    // A journal that takes nothing more: the sender does not wait for it.
    fd_.reset();
    // The socket file outlives the closed descriptor, so the path still exists but no receiver is
    // bound to it.
    EXPECT_FALSE(platform::SendToJournal({{"MESSAGE", "x"}}, path_));
}

// The entry that begins an outage has no DURATION field, even though the change carries a duration
// of 0; the entry that ends one has it, and with a different message id and priority.
TEST(OutageEntry, SaysWhichLayerAndHowLong)
{
    EXPECT_EQ(history::OutageEntry({true, Layer::Dns2, 0}),
              (platform::JournalFields{{"MESSAGE_ID", "0cd5cb44de1943dea4dbe0eccf131b0a"},
                                       {"MESSAGE", "Network outage began: DNS 2 failed"},
                                       {"PRIORITY", "4"},
                                       {"SYSLOG_IDENTIFIER", "netkestrel"},
                                       {"LAYER", "dns2"}}));
    // The duration comes in milliseconds and is rounded to whole seconds: 183,600 ms is 183.6 s,
    // which becomes 184, and the message splits the same 184 into 3 min 4 s.
    EXPECT_EQ(history::OutageEntry({false, Layer::Gateway, 183'600}),
              (platform::JournalFields{{"MESSAGE_ID", "87e393418907409eb50b03adad66ff86"},
                                       {"MESSAGE", "Network outage ended after 3 min 4 s (Gateway)"},
                                       {"PRIORITY", "5"},
                                       {"SYSLOG_IDENTIFIER", "netkestrel"},
                                       {"LAYER", "gateway"},
                                       {"DURATION", "184"}}));
}

// One minute in milliseconds, so the times below can be read as minutes.
constexpr std::int64_t kMin = 60'000;

// An outage normally lasts until the first working pass starts: begun at 10 and working at 13
// gives 3 minutes. When the next pass comes only at 40, nothing is known of the time between, so
// the outage keeps the 2 minutes it had reached at its last failing pass.
TEST(OutageChanges, BeginAndEndWhereTheVerdictChanges)
{
    const history::Outage open{10 * kMin, std::nullopt, 2 * kMin, Layer::Gateway, {Layer::Gateway}}; // last failing pass ended at 12
    const struct {
        const char* name;
        std::optional<history::Outage> open;
        VerdictAt pass;
        std::vector<std::tuple<bool, Layer, std::int64_t>> changes; // began, layer, duration
    } cases[] = {
        {"works, as before", std::nullopt, {20 * kMin, 21 * kMin, std::nullopt}, {}},
        {"fails after working", std::nullopt, {20 * kMin, 21 * kMin, Layer::Dns1}, {{true, Layer::Dns1, 0}}},
        {"fails again", open, {13 * kMin, 14 * kMin, Layer::Target}, {}},
        {"works again", open, {13 * kMin, 14 * kMin, std::nullopt}, {{false, Layer::Gateway, 3 * kMin}}},
        {"works after a sleep", open, {40 * kMin, 41 * kMin, std::nullopt}, {{false, Layer::Gateway, 2 * kMin}}},
        {"fails after a sleep",
         open,
         {40 * kMin, 41 * kMin, Layer::Target},
         {{false, Layer::Gateway, 2 * kMin}, {true, Layer::Target, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<std::tuple<bool, Layer, std::int64_t>> got;
        for (const OutageChange& change : history::OutageChanges(c.open, c.pass))
            got.emplace_back(change.began, change.layer, change.durationMs);
        // The order counts as well: when a failing pass follows a sleep, the old outage has to end
        // before the new one begins.
        EXPECT_EQ(got, c.changes) << c.name;
    }
}

// Passes one by one, each judged against the outage the earlier ones end in: the entries begin
// and end exactly the outages that the history lists, with their layers and durations.
TEST(OutageChanges, AgreeWithTheOutagesOfTheHistory)
{
    const std::optional<Layer> ok;
    const std::vector<std::optional<Layer>> verdicts{
        ok, Layer::Target, Layer::Gateway, ok, ok, Layer::Dns1, Layer::Dns1, ok, Layer::Link, ok, Layer::Target};
    std::vector<VerdictAt> passes;
    std::int64_t at = 0;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        // The sixth pass ends at 6 min 20 s and the seventh starts at 36 min. Both blame Dns1, but
        // the gap splits them into two outages, which a test with evenly spaced passes would not
        // reach.
        at += i == 6 ? 30 * kMin : kMin; // the seventh pass after the computer slept
        passes.push_back({at, at + 20'000, verdicts[i]});
    }
    std::vector<std::tuple<Layer, std::optional<std::int64_t>>> journal; // layer at the start, duration at the end
    for (std::size_t i = 0; i < passes.size(); ++i) {
        // The history is rebuilt from the passes before number i. Including pass i itself would
        // give OutageChanges an outage that already reflects the pass it has to judge.
        const std::vector<history::Outage> before =
            history::FindOutages(std::vector<VerdictAt>(passes.begin(), passes.begin() + std::ptrdiff_t(i)));
        std::optional<history::Outage> open;
        // An outage without an end time is still running. Just the last one is looked at, since
        // the earlier ones were over before it began.
        if (!before.empty() && !before.back().endMs)
            open = before.back();
        for (const OutageChange& change : history::OutageChanges(open, passes[i])) {
            if (change.began) {
                journal.emplace_back(change.layer, std::nullopt);
            } else {
                ASSERT_FALSE(journal.empty());
                // An end belongs to the latest beginning, which must not have a duration yet.
                ASSERT_FALSE(std::get<1>(journal.back())) << "ended twice";
                std::get<1>(journal.back()) = change.durationMs;
            }
        }
    }
    const std::vector<history::Outage> outages = history::FindOutages(passes);
    // The loop below uses one index for both lists, so a difference in length must stop the test
    // here.
    ASSERT_EQ(journal.size(), outages.size());
    for (std::size_t i = 0; i < outages.size(); ++i) {
        // The entry that began it names its first pass's layer; --outages names the deepest.
        const auto first = std::find_if(passes.begin(), passes.end(),
                                        [&](const VerdictAt& p) { return p.startMs == outages[i].startMs; });
        ASSERT_NE(first, passes.end());
        // The first outage shows why the layer comes from the pass: it starts with Target and goes
        // on with Gateway, and the journal entry was written when just Target was known.
        EXPECT_EQ(std::get<0>(journal[i]), *first->verdict) << i;
        // The last pass fails, so the final outage has no end and its entry must have no duration
        // either.
        EXPECT_EQ(std::get<1>(journal[i]), outages[i].endMs ? std::optional(outages[i].durationMs) : std::nullopt) << i;
    }
}

} // namespace

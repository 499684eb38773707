// The metrics file `--check --textfile` writes for a collector that may read it at any moment.

#include "app/metrics_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a text
// mismatch, not as an error of its own.
std::string contents(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class MetricsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Clearing the folder
        // before creating it matters because names() is compared with an exact list.
        folder_ = fs::temp_directory_path() / ("nk-metrics-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // The folder's names, so that a temporary left behind shows.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_))
            found.push_back(entry.path().filename().string());
        // Directory iteration has no set order, so the names are sorted to match the literal lists
        // in the tests.
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path folder_;
};

TEST_F(MetricsFile, ReplacesTheOldFileWholeReadableByTheCollector)
{
    const fs::path path = folder_ / "netkestrel.prom";
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before the mode changes. The old mode 0600 differs from the 0644 expected below, which shows
    // that the new file does not inherit it.
    std::ofstream(path) << "old\n";
    ::chmod(path.c_str(), 0600);
    // The mask belongs to the whole process: it is set to 022 so the expected mode does not depend
    // on the caller's, then put back for later tests.
    const mode_t umask = ::umask(022);
    EXPECT_EQ(WriteMetricsFile(path.string(), "netkestrel_check_success 1\n"), "");
    ::umask(umask);
    EXPECT_EQ(contents(path), "netkestrel_check_success 1\n");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    EXPECT_EQ(names(), std::vector<std::string>{"netkestrel.prom"});
}

TEST_F(MetricsFile, ALinkAtThePathIsReplacedNotFollowed)
{
    std::ofstream(folder_ / "elsewhere") << "theirs\n";
    fs::create_symlink(folder_ / "elsewhere", folder_ / "netkestrel.prom");
    EXPECT_EQ(WriteMetricsFile((folder_ / "netkestrel.prom").string(), "mine\n"), "");
    EXPECT_EQ(contents(folder_ / "elsewhere"), "theirs\n");
    // contents() follows links, so the text alone could not tell a replaced link from one written
    // through; this check and the untouched "elsewhere" do.
    EXPECT_FALSE(fs::is_symlink(folder_ / "netkestrel.prom"));
    EXPECT_EQ(contents(folder_ / "netkestrel.prom"), "mine\n");
}

// Whatever fails, the reason names the file, the old one stays and no temporary is left.
TEST_F(MetricsFile, AFailureLeavesTheOldFileAndNoTemporary)
{
    fs::create_directories(folder_ / "taken" / "inside"); // a folder where the file should be
    std::ofstream(folder_ / "kept.prom") << "old\n";
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"no such folder", (folder_ / "missing" / "m.prom").string(), "No such file or directory"},
        {"a folder in the way", (folder_ / "taken").string(), "Is a directory"},
        {"a file as the folder", (folder_ / "kept.prom" / "m.prom").string(), "Not a directory"},
    };
    for (const auto& c : cases) {
        const std::string error = WriteMetricsFile(c.path, "new\n");
        // The whole message is compared, so the path must appear as it was passed in, followed by
        // the system's text for the error.
        EXPECT_EQ(error, "cannot write the metrics to " + c.path + ": " + c.reason) << c.name;
        // The cases share one folder, so a temporary left beside the target by one case would also
        // fail those after it.
        EXPECT_EQ(names(), (std::vector<std::string>{"kept.prom", "taken"})) << c.name;
        EXPECT_TRUE(fs::exists(folder_ / "taken" / "inside")) << c.name;
        EXPECT_EQ(contents(folder_ / "kept.prom"), "old\n") << c.name;
    }
}

} // namespace

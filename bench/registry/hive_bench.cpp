// Reads and saves of the registry hive file with 1,000, 10,000 and 30,000 keys (three values
// each), and with as many values in one key. Prints the time per key of each size and its ratio to
// the 1,000-key figure measured in the same run. A quadratic step makes the ratio grow with the
// size (30 at 30,000); linear work keeps it small, what is left being caches: 30,000 keys no
// longer fit in them. Saves include a fixed fsync, so their cost per key falls with the size.

#include "bench/best_of_batches.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/hive_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

Hive manyKeys(int n)
{
    Hive h;
    for (int i = 0; i < n; ++i) {
        HiveKey& k = h.createKey("Software\\netkestrel-bench\\group" + std::to_string(i / 100) + "\\key" +
                                 std::to_string(i));
        SetRegValue(k.values, "Name", RegValue::text("value of key " + std::to_string(i)));
        SetRegValue(k.values, "Count", RegValue::dword(static_cast<DWORD>(i)));
        SetRegValue(k.values, "Blob", RegValue::binary(std::string(8, static_cast<char>(i))));
    }
    return h;
}

Hive manyValues(int n)
{
    Hive h;
    RegValues& v = h.createKey("Software\\netkestrel-bench").values;
    for (int i = 0; i < n; ++i)
        v.emplace_back("value" + std::to_string(i), RegValue::text(std::to_string(i)));
    return h;
}

struct PerItem {
    double read;
    double save;
};

// Microseconds per item of one read, and of one save (lock, re-read, change, write, fsync, rename).
PerItem measure(const std::string& dir, const Hive& hive, int items)
{
    const HiveFile file(dir + "/bench.reg");
    std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << FormatHiveText(hive);
    const int runs = std::max(2, 100000 / items);
    const double read = nk_bench::SecondsPerRun(runs, [&] {
        if (file.read().hive.keys().empty())
            std::abort();
    });
    const double save = nk_bench::SecondsPerRun(std::max(3, runs / 10), [&] {
        file.update([](Hive& h) {
            SetRegValue(h.createKey("Software\\netkestrel-bench").values, "Saved", RegValue::text("yes"));
            return NO_ERROR;
        });
    });
    return {read / items * 1e6, save / items * 1e6};
}

void report(const char* what, const std::string& dir, Hive (*make)(int))
{
    PerItem reference{};
    for (const int n : {1000, 10000, 30000}) {
        const PerItem p = measure(dir, make(n), n);
        if (n == 1000)
            reference = p;
        std::printf("%-7s %6d: read %.3f us each (ratio %.2f), save %.3f us each (ratio %.2f)\n", what, n, p.read,
                    p.read / reference.read, p.save, p.save / reference.save);
    }
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/nk-hive-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    report("keys", dir, manyKeys);
    report("values", dir, manyValues);

    // The hostile shape that once took minutes: one key 20,000 levels deep, refused at once.
    std::string deep = "REGEDIT4\n[HKEY_CURRENT_USER\\k";
    for (int i = 1; i < 20000; ++i)
        deep += "\\k";
    deep += "]\n";
    const double refused = nk_bench::SecondsPerRun(100, [&] {
        if (ParseHiveText(deep).ok)
            std::abort();
    });
    std::printf("one key 20,000 levels deep (%zu bytes): refused in %.1f us\n", deep.size(), refused * 1e6);
    std::filesystem::remove_all(dir);
    return 0;
}

// Lease times become the local wall clock of their own instant, daylight saving time included
// only when it was in force then.
#include "netconfig/conIPConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace std::chrono;
using namespace platform;

namespace {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            saved_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        had_ ? ::setenv("TZ", saved_.c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

struct LeaseCase {
    const char* zone;
    std::uint32_t utcSeconds;
    local_seconds expected;
};

class LeaseTime : public testing::TestWithParam<LeaseCase> {};

TEST_P(LeaseTime, IsTheLocalTimeOfThatInstant)
{
    ZoneScope zone(GetParam().zone);
    IP_ADAPTER_INFO r{};
    r.LeaseObtained = GetParam().utcSeconds;
    r.LeaseExpires = GetParam().utcSeconds + 3600;
    TconAdapterInfo a(r);
    EXPECT_EQ(a.LeaseObtained(), GetParam().expected);
    EXPECT_EQ(a.LeaseExpires(), GetParam().expected + hours(1));
}

constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* NewYork = "EST5EDT,M3.2.0,M11.1.0";

std::uint32_t Utc(year_month_day day, seconds time)
{
    return static_cast<std::uint32_t>((sys_days{day} + time).time_since_epoch().count());
}

INSTANTIATE_TEST_SUITE_P(Table, LeaseTime, testing::Values(
    // One hour east of UTC in winter: 01:00, not the 02:00 that always adding daylight time gives.
    LeaseCase{CentralEurope, 0, local_days{1970y / 1 / 1} + 1h},
    LeaseCase{CentralEurope, Utc(2024y / 1 / 15, 12h), local_days{2024y / 1 / 15} + 13h},
    LeaseCase{CentralEurope, Utc(2024y / 7 / 1, 12h), local_days{2024y / 7 / 1} + 14h},
    LeaseCase{NewYork, Utc(2024y / 7 / 1, 12h), local_days{2024y / 7 / 1} + 8h},
    LeaseCase{NewYork, Utc(2024y / 12 / 1, 3h), local_days{2024y / 11 / 30} + 22h},
    // Above 2^31: unsigned, so 2106, not 1901.
    LeaseCase{"UTC0", 0xFFFFFFFFu - 3600, local_days{2106y / 2 / 7} + 5h + 28min + 15s}));

} // namespace

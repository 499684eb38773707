#include "diagnosis/evidence.h"

#include "platform/core/service.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace diagnosis {

namespace {

using Clock = std::chrono::steady_clock;
using platform::NetworkProbes;

// Beyond a probe's own time-out: its thread starting, a reply being read.
constexpr std::chrono::milliseconds Slack{250};
// Ports a router commonly has open; a reset from a closed one is as good a sign of life.
const std::vector<std::uint16_t> GatewayPorts = {80, 443, 53};
const std::vector<std::uint16_t> WebPorts = {443, 80};
const std::vector<std::uint16_t> SecureWebPort = {443};

NetworkProbes& Probe() { return platform::service<NetworkProbes>(); }

std::optional<platform::IPAddr> Dotted(const std::string& text)
{
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

std::string Text(platform::IPAddr address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

bool AnyReply(const Grid& grid, int row)
{
    for (Cell cell : grid[static_cast<std::size_t>(row)])
        if (cell == Cell::Replied)
            return true;
    return false;
}

// The target's address (looked up when it is a name), the kernel's route for it, and a handshake
// with that route's gateway when it is not the adapter's own.
struct PathFound {
    platform::NameAnswer name;
    platform::Route route;
    platform::Knock gatewayKnock;
};

// The connectivity check: NetworkManager's where it runs and checks, else the preference's.
struct WebCheck {
    platform::ConnectivityAnswer connectivity;
    std::string address;
    platform::HttpAnswer http;
};

bool NetworkManagerChecks(const platform::ConnectivityAnswer& said)
{
    return said.asked && said.checking && said.state != platform::Connectivity::Unknown;
}

// A row's pings go one after another, each within the time-out: the longest a pass's pings take.
constexpr int PassPings = int(std::tuple_size_v<Grid::value_type>);

// An echo's wait: a big packet takes little longer than the small pings did, so a few times their
// time, never beyond the ping time-out.
int EchoWaitMs(int rttMs, int timeoutMs) { return std::clamp(3 * rttMs + 200, 200, std::max(timeoutMs, 200)); }

} // namespace

// One probe's result, written once by its thread.
template <class Result>
struct Slot {
    bool started = false;
    bool done = false;
    Clock::time_point deadline;
    Result value{};
};

struct Evidence::Run {
    Facts facts;
    int timeoutMs = 0;
    Clock::time_point start = Clock::now();
    std::chrono::milliseconds bound() const { return std::chrono::milliseconds(timeoutMs) + Slack; }

    std::mutex lock;
    std::condition_variable changed;
    Slot<platform::LinkStatus> link;
    Slot<platform::DnsAnswer> dns1, dns2;
    // The target's address (looked up when it is a name) and the route the kernel gives it.
    Slot<PathFound> path;
    Slot<platform::Knock> gatewayKnock, targetKnock, webKnock;
    Slot<WebCheck> webCheck;
    Slot<PathSize> gatewayPath, targetPath;
    int gatewayRttMs = -1, targetRttMs = -1; // the first reply of each, -1 before it
    bool pingsAllowed = true;

    // Runs `work` on a thread of its own, its result kept in `slot`; without a thread the slot
    // stays empty and counts as not run.
    template <class Result, class Work>
    void begin(Slot<Result> Run::*slot, std::shared_ptr<Run> self, Work work, std::chrono::milliseconds within)
    {
        {
            std::lock_guard hold(lock);
            (this->*slot).started = true;
            (this->*slot).deadline = Clock::now() + within;
        }
        try {
            std::thread([self, slot, work] {
                Result value = work();
                std::lock_guard hold(self->lock);
                (self.get()->*slot).value = value;
                (self.get()->*slot).done = true;
                self->changed.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            std::lock_guard hold(lock);
            (this->*slot).started = false;
        }
    }

    // The slot's value once it came or its deadline passed; `wait` false takes only what is there.
    template <class Result>
    std::optional<Result> take(Slot<Result>& slot, bool wait, std::unique_lock<std::mutex>& hold)
    {
        if (!slot.started)
            return std::nullopt;
        if (wait)
            changed.wait_until(hold, slot.deadline, [&] { return slot.done; });
        return slot.done ? std::optional<Result>(slot.value) : std::nullopt;
    }

    // The target's address: as typed, or from the look-up (waited for).
    std::optional<platform::IPAddr> targetAddress(std::unique_lock<std::mutex>& hold)
    {
        if (const auto typed = Dotted(facts.target))
            return typed;
        const auto found = take(path, true, hold);
        if (!found || found->name.status != platform::NameStatus::Resolves || found->name.address == 0)
            return std::nullopt;
        return found->name.address;
    }
};

Evidence::Evidence(const Facts& facts, int timeoutMs) : run_(std::make_shared<Run>())
{
    Run& run = *run_;
    run.facts = facts;
    run.timeoutMs = timeoutMs;
    const auto kernel = std::chrono::milliseconds(1000); // netlink reads: the kernel's answer
    if (facts.adapterChosen && !facts.adapter.empty())
        run.begin(&Run::link, run_, [name = facts.adapter] { return Probe().link(name); }, kernel);
    const std::string question = IsName(facts.target) ? facts.target : std::string();
    if (const auto server = Dotted(facts.dns1))
        run.begin(&Run::dns1, run_, [=] { return Probe().dnsQuery(*server, question, timeoutMs); }, run.bound());
    if (const auto server = Dotted(facts.dns2); server && facts.dns2 != facts.dns1)
        run.begin(&Run::dns2, run_, [=] { return Probe().dnsQuery(*server, question, timeoutMs); }, run.bound());
    // Only along an adapter the configuration names: without one there is no path to judge, and
    // nothing goes out but the pass's own pings.
    if (!facts.target.empty() && facts.adapterChosen) {
        // The look-up joins the pass's own when it is under way; then the kernel's route for it.
        run.begin(
            &Run::path, run_,
            [target = facts.target, gateway = facts.gateway, question, timeoutMs] {
                PathFound found;
                if (question.empty())
                    found.name = {platform::NameStatus::Unknown, Dotted(target).value_or(0)};
                else
                    found.name = Probe().resolve(question, timeoutMs);
                if (found.name.address != 0)
                    found.route = Probe().route(found.name.address);
                const platform::IPAddr routed = found.route.found ? found.route.gateway : 0;
                if (routed != 0 && Text(routed) != gateway)
                    found.gatewayKnock = Probe().knock(routed, GatewayPorts, timeoutMs);
                return found;
            },
            run.bound() * 2 + kernel);
        run.begin(
            &Run::webKnock, run_,
            [self = run_, timeoutMs] {
                std::optional<platform::IPAddr> address;
                {
                    std::unique_lock hold(self->lock);
                    address = self->targetAddress(hold);
                }
                return address ? Probe().knock(*address, SecureWebPort, timeoutMs) : platform::Knock{};
            },
            run.bound() * 2 + kernel);
        // Only to an address that the machine's configuration or the user named.
        run.begin(
            &Run::webCheck, run_,
            [preference = facts.checkAddress, timeoutMs] {
                WebCheck check;
                check.connectivity = Probe().connectivity(timeoutMs);
                if (NetworkManagerChecks(check.connectivity))
                    check.address = check.connectivity.checkUri;
                else if (!preference.empty()) {
                    check.address = preference;
                    check.http = Probe().httpCheck(preference, timeoutMs);
                }
                return check;
            },
            run.bound() * 2 + kernel);
    }
}

void Evidence::rowFailed(int row)
{
    Run& run = *run_;
    const int timeoutMs = run.timeoutMs;
    if (!run.facts.adapterChosen)
        return;
    if (row == GatewayRow) {
        const auto gateway = Dotted(run.facts.gateway);
        {
            std::lock_guard hold(run.lock);
            if (!gateway || run.gatewayKnock.started)
                return;
        }
        run.begin(&Run::gatewayKnock, run_, [=] { return Probe().knock(*gateway, GatewayPorts, timeoutMs); },
                  run.bound());
    } else if (row == TargetRow) {
        {
            std::lock_guard hold(run.lock);
            if (run.facts.target.empty() || run.targetKnock.started)
                return;
        }
        // A name is knocked at once it resolves; the wait for it counts against the same bound.
        run.begin(
            &Run::targetKnock, run_,
            [self = run_, timeoutMs] {
                std::optional<platform::IPAddr> address;
                {
                    std::unique_lock hold(self->lock);
                    address = self->targetAddress(hold);
                }
                if (!address)
                    return platform::Knock{};
                return Probe().knock(*address, WebPorts, timeoutMs);
            },
            run.bound() * 2);
    }
}

void Evidence::rowReplied(int row, int rttMs)
{
    Run& run = *run_;
    if (!run.facts.adapterChosen || (row != GatewayRow && row != TargetRow))
        return;
    const auto gateway = Dotted(run.facts.gateway);
    int gatewayRtt = 0, targetRtt = 0;
    {
        std::lock_guard hold(run.lock);
        int& first = row == GatewayRow ? run.gatewayRttMs : run.targetRttMs;
        if (first >= 0)
            return;
        first = std::max(rttMs, 0);
        if (run.gatewayRttMs < 0 || run.targetRttMs < 0 || !gateway || run.targetPath.started)
            return;
        gatewayRtt = run.gatewayRttMs;
        targetRtt = run.targetRttMs;
    }
    // Both answer small pings: whatever big packets meet now is the path's doing. The searches end
    // with the pass's own deadline, however late the replies came; without time for one echo, none.
    const int timeoutMs = run.timeoutMs;
    const std::string adapter = run.facts.adapter;
    const auto deadline = run.start + std::chrono::milliseconds(PassPings * timeoutMs);
    const auto left = [deadline] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    if (left() < EchoWaitMs(std::max(gatewayRtt, targetRtt), timeoutMs))
        return;
    const auto within = std::chrono::milliseconds(left()) + Slack;
    const auto search = [adapter, timeoutMs, left](platform::IPAddr address, int rtt) {
        const int waitMs = EchoWaitMs(rtt, timeoutMs);
        return SearchPathSize(Probe().mtu(adapter), 0, [&](int bytes) -> std::optional<EchoSeen> {
            const int wait = std::min(waitMs, left());
            if (wait < 50)
                return std::nullopt;
            const platform::EchoAnswer echo = Probe().echo(address, bytes, true, wait);
            switch (echo.outcome) {
            case platform::EchoOutcome::Replied: return EchoSeen{EchoSeen::Passed, 0};
            case platform::EchoOutcome::Lost: return EchoSeen{EchoSeen::Lost, 0};
            case platform::EchoOutcome::TooBig: return EchoSeen{EchoSeen::TooBig, echo.pathMtu};
            case platform::EchoOutcome::Failed: break;
            }
            return std::nullopt;
        });
    };
    run.begin(&Run::gatewayPath, run_, [=] { return search(*gateway, gatewayRtt); }, within);
    run.begin(
        &Run::targetPath, run_,
        [self = run_, search, targetRtt] {
            std::optional<platform::IPAddr> address;
            {
                std::unique_lock hold(self->lock);
                address = self->targetAddress(hold);
            }
            return address ? search(*address, targetRtt) : PathSize{};
        },
        within);
}

void Evidence::askPingsAllowed()
{
    const bool allowed = Probe().pingsAllowed();
    std::lock_guard hold(run_->lock);
    run_->pingsAllowed = allowed;
}

Probes Evidence::finish(const Grid& grid, const RowTimes& slowestMs)
{
    Run& run = *run_;
    const Facts& facts = run.facts;
    std::unique_lock hold(run.lock);
    Probes probes;
    probes.slowestMs = slowestMs;
    probes.pingsAllowed = run.pingsAllowed;
    probes.link = run.take(run.link, true, hold).value_or(platform::LinkStatus::Unknown);
    // Without pings, the handshakes stand in for them from the start.
    if (!probes.pingsAllowed) {
        hold.unlock();
        rowFailed(GatewayRow);
        rowFailed(TargetRow);
        hold.lock();
    }
    const bool pathStands = probes.link != platform::LinkStatus::Down && probes.link != platform::LinkStatus::Off &&
                            !facts.localIp.empty() && facts.localIp != "0.0.0.0";
    probes.dns1 = run.take(run.dns1, pathStands, hold).value_or(platform::DnsAnswer{});
    probes.dns2 = facts.dns2.empty() ? platform::DnsAnswer{}
                  : facts.dns2 == facts.dns1
                      ? probes.dns1
                      : run.take(run.dns2, pathStands, hold).value_or(platform::DnsAnswer{});
    // A reply to the target means its name resolved; otherwise the look-up says why not.
    const bool targetReplied = AnyReply(grid, TargetRow);
    std::string gateway = facts.gateway;
    probes.gatewayKnock = run.take(run.gatewayKnock, pathStands, hold).value_or(platform::Knock{});
    // Waited for even after a reply from the target: the route tells whether another adapter's
    // gateway carries its traffic, and then that gateway's signs are the ones that count.
    if (const auto path = run.take(run.path, pathStands, hold)) {
        probes.route = path->route;
        if (IsName(facts.target) && !targetReplied && !facts.dns1.empty())
            probes.name = path->name.status;
        if (probes.route.found && probes.route.gateway != 0 && Text(probes.route.gateway) != facts.gateway) {
            gateway = Text(probes.route.gateway);
            probes.gatewayKnock = path->gatewayKnock;
        }
    }
    probes.targetKnock = run.take(run.targetKnock, pathStands, hold).value_or(platform::Knock{});
    if (const auto address = Dotted(facts.target))
        probes.targetAddress = *address;
    else if (run.path.done && run.path.value.name.status == platform::NameStatus::Resolves)
        probes.targetAddress = run.path.value.name.address;
    probes.webKnock = run.take(run.webKnock, pathStands, hold).value_or(platform::Knock{});
    if (const auto check = run.take(run.webCheck, pathStands, hold)) {
        probes.connectivity = check->connectivity;
        probes.checkAddress = check->address;
        probes.http = check->http;
    }
    probes.gatewayPath = run.take(run.gatewayPath, pathStands, hold).value_or(PathSize{});
    probes.targetPath = run.take(run.targetPath, pathStands, hold).value_or(PathSize{});
    hold.unlock();
    // Named only when something was asked of it: a gateway that replied to ping needs no more.
    if (const auto address = Dotted(gateway); address && (gateway != facts.gateway || !AnyReply(grid, GatewayRow))) {
        probes.gatewayProbed = gateway;
        probes.gateway = Probe().neighbour(*address);
    }
    probes.checkAgeMs =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.start).count());
    return probes;
}

} // namespace diagnosis

#pragma once
// This check's own evidence, gathered beside the pings from the moment the pass starts: what the
// kernel says (the link, the target's route), a query to each DNS server and the target's look-up
// at once, a handshake to the target's port 443 and the connectivity check (NetworkManager's, or
// the preference's address) at once, TCP handshakes to the gateway and the target as soon as
// their first ping fails, and echoes of the adapter's MTU once both of them have replied. Every probe runs on a thread of its own within the ping
// time-out, so a pass with silent hosts ends no later for them. finish() takes what came in time
// and reads the gateway's neighbour entry last, so that a confirmation during the check counts.

#include "diagnosis/diagnosis.h"

#include <memory>

namespace diagnosis {

class Evidence {
public:
    Evidence(const Facts& facts, int timeoutMs);
    // The row's first ping has failed: what stands in for it starts now (the gateway's and the
    // target's TCP handshakes). Later calls for the same row do nothing.
    void rowFailed(int row);
    // A ping of the row has replied in `rttMs`: once the gateway and the target both have, the
    // search for the largest packet each path carries starts, to end when the pass's pings would
    // at the latest (three time-outs from its start); too late for one echo, it does not start.
    // Later calls do nothing.
    void rowReplied(int row, int rttMs);
    // Whether this process may send pings at all; asked by the pass itself, on its own thread, when
    // not even the loop-back replied (no reply proves nothing else).
    void askPingsAllowed();
    // Waits for the probes the grid calls for, each until its own time-out has passed; once the
    // link or the address has failed, nothing that depends on them is waited for.
    Probes finish(const Grid& grid, const RowTimes& slowestMs);

    struct Run;

private:
    std::shared_ptr<Run> run_; // shared with the probe threads, which may outlive this
};

} // namespace diagnosis

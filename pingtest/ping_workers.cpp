/*
 * Creates ping threads through the service lookup, so the PingWorkers found there decides which
 * kind the caller gets.
 */
#include "pingtest/ping_workers.h"

#include "pingtest/PingThread.h"
#include "platform/core/service.h"

namespace {
struct RealPingWorkers final : PingWorkers {
    TPingThread* create() override { return new TPingThread; }
};
} // namespace

PingWorkers& PingWorkers::real()
{
    static RealPingWorkers workers;
    return workers;
}

TPingThread* NewPingThread() { return platform::service<PingWorkers>().create(); }

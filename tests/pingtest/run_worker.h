#pragma once
// One ping worker run to its end, and what it handed back.

#include "pingtest/PingThread.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nk_test {

struct WorkerOutcome {
    std::string text;
    int state;
    int handOffs;
    std::optional<std::uint32_t> replyMs;
};

// Runs one worker to its end, hand-off included.
inline WorkerOutcome RunWorker(const std::string& host, int size = 32, int timeoutMs = 5000)
{
    TPingThread worker;
    WorkerOutcome out{"", -1, 0, std::nullopt};
    worker.OnTerminate = [&](platform::TThread* sender) {
        auto* w = static_cast<TPingThread*>(sender);
        out.text = w->ResultText();
        out.state = w->ResultState();
        out.replyMs = w->ReplyMs();
        ++out.handOffs;
    };
    worker.setCellID("11");
    worker.setHost(host);
    worker.setPingSize(size);
    worker.setPingTimeout(timeoutMs);
    worker.setPingTTL(150);
    worker.Start();
    worker.WaitFor();
    return out;
}

} // namespace nk_test

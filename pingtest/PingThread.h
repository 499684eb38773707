#pragma once
// TPingThread: one echo request for one grid cell, on a thread of its own. Created suspended;
// the creator sets the inputs, starts it, and reads the outputs in its OnTerminate hand-off.

#include "platform/threads/thread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TICMP;
class TPing;

class TPingThread : public platform::TThread {
public:
    TPingThread();
    ~TPingThread() override;

    std::string CellID() const { return FCellID; }
    void setCellID(const std::string& v) { FCellID = v; }
    std::string Host() const { return FHost; }
    void setHost(const std::string& v) { FHost = v; }
    int PingSize() const { return FPingSize; }
    void setPingSize(int v) { FPingSize = v; }
    int PingTimeout() const { return FPingTimeout; }
    void setPingTimeout(int v) { FPingTimeout = v; }
    int PingTTL() const { return FPingTTL; }
    void setPingTTL(int v) { FPingTTL = v; }

    std::string ResultText() const { return FResultText; }
    void setResultText(const std::string& v) { FResultText = v; }
    int ResultState() const { return FResultState; }
    void setResultState(int v) { FResultState = v; }
    // The round-trip time of a reply, expected or not; none when no reply came. Handed over as a
    // number so that nobody reads it back out of ResultText.
    std::optional<std::uint32_t> ReplyMs() const { return FReplyMs; }
    void setReplyMs(std::optional<std::uint32_t> v) { FReplyMs = v; }

    // The first IPv4 address of host as dotted text, "" when it cannot be found within timeoutMs.
    // A look-up of a name still being looked up joins that one. Thread-safe.
    static std::string ResolveHost(const std::string& host, int timeoutMs);

    void PingEchoReply(TPing* Sender, TICMP* Icmp, int Status);
    void PingDisplay(TPing* Sender, TICMP* Icmp, const std::string& Msg);

protected:
    void Execute() override;

private:
    bool createPing();
    void runMessageLoop();

    std::unique_ptr<TPing> FPing;
    std::string FCellID;
    std::string FHost;
    int FPingSize = 0;
    int FPingTimeout = 0;
    int FPingTTL = 0;
    std::string FResultText;
    int FResultState = 0;
    std::optional<std::uint32_t> FReplyMs;
};

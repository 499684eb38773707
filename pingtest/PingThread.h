#pragma once
// TPingThread: one echo request for one grid cell, on a thread of its own. Created suspended;
// the creator sets the inputs, starts it, and reads the outputs in its OnTerminate hand-off.

#include "platform/threads/thread.h"

#include <memory>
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

    // The first IPv4 address of host as dotted text, "" when it cannot be found. Thread-safe.
    static std::string ResolveHost(const std::string& host);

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
};

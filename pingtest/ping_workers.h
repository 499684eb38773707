#pragma once
// Where the test pass gets its workers from: real TPingThreads, or, in tests, workers whose
// outcome is scripted (platform::ScopedService<PingWorkers>) so a pass runs without real waits.

class TPingThread;

struct PingWorkers {
    virtual ~PingWorkers() = default;
    // A new worker, created suspended.
    virtual TPingThread* create() = 0;
    static PingWorkers& real();
};

// service<PingWorkers>().create()
TPingThread* NewPingThread();

#pragma once
// Writes passes into the history store on a thread of its own, so that a slow or hung disk never
// stalls a pass or the window. The store is opened at the first pass (PassRecorder); when it
// cannot be opened or written, the reason goes once to standard error and passes are no longer
// recorded: the program goes on.

#include "history/history_store.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace history {

class PassWriter {
public:
    explicit PassWriter(std::string path);
    // Writes what is queued, then ends the thread.
    ~PassWriter();
    PassWriter(const PassWriter&) = delete;
    PassWriter& operator=(const PassWriter&) = delete;

    void append(PassRecord pass);
    // Returns once every pass queued so far is written or given up.
    void flush();
    const std::string& path() const { return path_; }

private:
    void run();
    void write(const PassRecord& pass);

    std::string path_;
    PassRecorder recorder_; // used by the writing thread only, or inline without one
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<PassRecord> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_; // started with the first pass
};

} // namespace history

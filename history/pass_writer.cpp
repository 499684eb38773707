#include "history/pass_writer.h"

#include <cstdio>
#include <system_error>

namespace history {
namespace {

// A disk that takes nothing for hours keeps at most this many passes waiting.
constexpr std::size_t MaxQueued = 1000;

} // namespace

PassWriter::PassWriter(std::string path) : path_(path), recorder_(std::move(path)) {}

PassWriter::~PassWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PassWriter::append(PassRecord pass)
{
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to spare: this pass is written here, one short transaction.
            lock.unlock();
            write(pass);
            return;
        }
    }
    if (queue_.size() >= MaxQueued)
        return;
    queue_.push_back(std::move(pass));
    wake_.notify_all();
}

void PassWriter::flush()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void PassWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and everything is written
        const PassRecord pass = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        write(pass);
        lock.lock();
        writing_ = false;
        done_.notify_all();
    }
}

void PassWriter::write(const PassRecord& pass)
{
    if (const auto said = recorder_.record(pass))
        std::fprintf(stderr, "netkestrel: %s\n", history::NoticeText(*said).c_str());
}

} // namespace history

/*
 * Runs jobs on one worker thread that waits on changed_ until busy_ or quit_ is set. Start stores
 * the job and sets busy_ under lock_. Wait blocks until Loop clears busy_ after the job returns.
 * The job, both flags and the notifications all go through lock_.
 */
#include "image/helper_thread.h"

#include <system_error>

namespace glasspane::image {

HelperThread::~HelperThread() {
    {
        std::lock_guard guard(lock_);
        // quit_ is set under the lock, so Loop cannot check it and then miss the wake-up.
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool HelperThread::Start(std::function<void()> job) {
    // The thread is created on the first Start and reused for later jobs.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard guard(lock_);
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
    return true;
}

void HelperThread::Wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !busy_; });
}

void HelperThread::Loop() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return quit_ || busy_; });
        // quit_ is checked before busy_, so a job not yet picked up when the owner is destroyed is
        // dropped.
        if (quit_) return;
        std::function<void()> job = std::move(job_);
        guard.unlock();
        // The lock is released while the job runs, so the caller can do its own work and then call
        // Wait.
        job();  // jobs catch their own failures
        guard.lock();
        // Clearing busy_ and notifying wakes a caller blocked in Wait.
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace glasspane::image

#pragma once
#include "cmlib/sockets/connection.h"
#include "cmlib/thread/safe_type.h"

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace cmlib {

// Keeps the connection threads of one listener. A thread serves one connection
// at a time and returns itself with ReleaseThread. Up to MaxSize threads; one
// that stays idle for the listener's thread idle time retires, so the pool
// shrinks back after a burst. Thread is constructed from the pool's address
// and has LeavePool, after which it no longer reaches the pool.
template <class Thread, class Log>
class thread_pool {
public:
    thread_pool() = default;
    virtual ~thread_pool() { Clear(); }
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // An idle or new thread marked busy, or null (logged when reportRefusal,
    // unless a thread is about to return). The caller holds PoolLock().
    Thread* GetThread(bool reportRefusal = true);
    // Whether a thread is about to return, so that work waits for it rather
    // than for a new thread. The caller holds PoolLock().
    bool ThreadReturningSoon() const noexcept { return returning_ > 0; }
    // Called by a thread whose connection has ended. Returns its remaining busy count.
    int32_t ReleaseThread(Thread* thread);
    // Called by an idle thread whose idle time is up: true when it has left
    // the pool and must end; false when work came meanwhile.
    bool RetireIfIdle(Thread* thread);
    // Stops (2000 ms each) and deletes every thread.
    void Clear();
    // Deletes the threads that have retired.
    void ReapRetired();

    // A served connection that stays open goes back to wait for its next
    // request; false when nothing takes it (the thread then closes it).
    // The thread that served it counts as returning until it has: a
    // keep-alive client's next request often comes before that.
    bool ParkConnectionOf(Thread* thread, connection& c);
    virtual bool ParkConnection(connection& /*c*/) { return false; }
    virtual bool TakesParkedConnections() const { return false; }
    // How long an idle thread waits for work before it retires; 0: for ever.
    virtual uint32_t ThreadIdleMs() const { return 0; }

    std::mutex& PoolLock() noexcept { return lock_; }
    // Largest number of threads; all ones means no limit.
    safe_type<unsigned long>& MaxSize() noexcept { return maxSize_; }
    size_t PoolSize() const;
    size_t BusyCount() const;

protected:
    virtual void InitThread(Thread* /*thread*/, connection& /*work*/) {}
    virtual void StartThread(Thread* thread) { thread->Start(); }
    // A thread has become free or has retired.
    virtual void OnThreadReleased() {}

    Log* poolLog_ = nullptr;

private:
    // Busy state per thread: 0 idle, 1 busy, kReturning about to return.
    static constexpr int32_t kReturning = 2;
    void SetReturning(Thread* thread, bool returning);

    std::map<Thread*, int32_t> threads_;
    size_t returning_ = 0;
    std::vector<Thread*> retired_;
    mutable std::mutex lock_;
    safe_type<unsigned long> maxSize_{0xFFFFFFFFul};
};

template <class Thread, class Log>
Thread* thread_pool<Thread, Log>::GetThread(bool reportRefusal) {
    for (auto& [thread, busy] : threads_) {
        if (busy == 0) {
            busy = 1;
            return thread;
        }
    }
    if (returning_ > 0) return nullptr;
    const unsigned long maxSize = maxSize_.get();
    if (threads_.size() >= maxSize) {
        if (poolLog_ && reportRefusal)
            poolLog_->Warning("thread_pool: Can't return thread.  Needed thread more then max value [%i]\n",
                              int(maxSize));
        return nullptr;
    }
    Thread* thread = new (std::nothrow) Thread(this);
    if (!thread) {
        if (poolLog_ && reportRefusal) poolLog_->Warning("thread_pool: Can't allocate memory for the new thread.");
        return nullptr;
    }
    threads_.emplace(thread, 1);
    if (poolLog_) poolLog_->Information("thread_pool: Added new thread. New pool size %i.\n", int(threads_.size()));
    try {
        StartThread(thread);
    } catch (...) {
        // A thread that never ran would stay busy for good.
        threads_.erase(thread);
        delete thread;
        throw;
    }
    return thread;
}

template <class Thread, class Log>
int32_t thread_pool<Thread, Log>::ReleaseThread(Thread* thread) {
    int32_t remaining = 0;
    {
        std::lock_guard guard(lock_);
        auto found = threads_.find(thread);
        if (found == threads_.end()) return 0;
        if (found->second == kReturning) {
            --returning_;
            found->second = 0;
        } else if (found->second > 0) {
            --found->second;
        }
        remaining = found->second;
    }
    OnThreadReleased();
    return remaining;
}

template <class Thread, class Log>
bool thread_pool<Thread, Log>::ParkConnectionOf(Thread* thread, connection& c) {
    SetReturning(thread, true);
    if (ParkConnection(c)) return true;
    SetReturning(thread, false);
    return false;
}

template <class Thread, class Log>
void thread_pool<Thread, Log>::SetReturning(Thread* thread, bool returning) {
    std::lock_guard guard(lock_);
    auto found = threads_.find(thread);
    if (found == threads_.end() || (found->second == kReturning) == returning) return;
    found->second = returning ? kReturning : 1;
    if (returning)
        ++returning_;
    else
        --returning_;
}

template <class Thread, class Log>
bool thread_pool<Thread, Log>::RetireIfIdle(Thread* thread) {
    {
        std::lock_guard guard(lock_);
        auto found = threads_.find(thread);
        if (found == threads_.end() || found->second != 0) return false;
        threads_.erase(found);
        retired_.push_back(thread);
        if (poolLog_)
            poolLog_->Information("thread_pool: Idle thread retired. New pool size %i.\n", int(threads_.size()));
    }
    OnThreadReleased();
    return true;
}

template <class Thread, class Log>
void thread_pool<Thread, Log>::ReapRetired() {
    std::vector<Thread*> retired;
    {
        std::lock_guard guard(lock_);
        retired.swap(retired_);
    }
    for (Thread* thread : retired) {
        thread->Stop(2000);
        thread->LeavePool();
        Thread::DeleteWhenEnded(thread);
    }
}

template <class Thread, class Log>
void thread_pool<Thread, Log>::Clear() {
    // Threads are stopped outside the lock: a serving thread ends its
    // connection with ReleaseThread, which takes the lock.
    std::map<Thread*, int32_t> threads;
    {
        std::lock_guard guard(lock_);
        threads.swap(threads_);
    }
    for (auto& entry : threads) entry.first->RequestStop();
    for (auto& entry : threads) {
        entry.first->Stop(2000);
        // A thread that did not end in time is deleted once it has; the pool
        // may be gone by then.
        entry.first->LeavePool();
        Thread::DeleteWhenEnded(entry.first);
    }
    ReapRetired();
}

template <class Thread, class Log>
size_t thread_pool<Thread, Log>::PoolSize() const {
    std::lock_guard guard(lock_);
    return threads_.size();
}

template <class Thread, class Log>
size_t thread_pool<Thread, Log>::BusyCount() const {
    std::lock_guard guard(lock_);
    size_t busy = 0;
    for (const auto& entry : threads_) busy += entry.second > 0 ? 1 : 0;
    return busy;
}

} // namespace cmlib

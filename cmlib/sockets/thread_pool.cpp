/*
 * Runs submitted jobs on detached worker threads, each with its own handler made by the factory.
 * The queue, the counters and the stopping flag live in one state object guarded by its mutex.
 * Submit queues a job and either wakes an idle worker or starts a thread up to MaxSize. Each
 * worker loops in Work until stop or idle time-out. Each worker holds a shared_ptr to the state it
 * started with, so StopPool and StartPool can replace state_ while old workers finish on the old
 * state.
 */
#include "cmlib/sockets/thread_pool.h"
#include "cmlib/sockets/shortage_report.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace cmlib {

struct thread_pool::state {
    std::mutex lock;
    std::condition_variable work, ended;
    std::deque<job> queue;
    // threads counts workers from the moment Submit decides to start one, idle those waiting for a
    // job, busy those running one.
    size_t threads = 0, idle = 0, busy = 0;
    bool stopping = false;
    uint32_t idleMs = 0;
    std::shared_ptr<socket_log> log;
    // Marks a stretch in which jobs waited with every thread busy; Submit reports to it when no
    // thread can be added, and Work ends it once the queue drains.
    shortage_report full;
};

thread_pool::thread_pool() : state_(std::make_shared<state>()) {}

thread_pool::~thread_pool() { StopPool(2000); }

size_t thread_pool::PoolSize() const {
    std::lock_guard guard(state_->lock);
    return state_->threads;
}

size_t thread_pool::BusyCount() const {
    std::lock_guard guard(state_->lock);
    return state_->busy;
}

size_t thread_pool::QueuedCount() const {
    std::lock_guard guard(state_->lock);
    return state_->queue.size();
}

void thread_pool::StartPool(handler_factory factory, std::shared_ptr<socket_log> log, uint32_t idleMs) {
    // The old workers are told to end first; state_ is then replaced because StopPool leaves a
    // state with stopping set, on which Submit drops every job.
    StopPool(2000);
    state_ = std::make_shared<state>();
    state_->log = std::move(log);
    state_->idleMs = idleMs;
    factory_ = std::move(factory);
}

void thread_pool::Submit(job work) {
    std::shared_ptr<state> s = state_;
    bool add = false;
    size_t size = 0;
    {
        std::lock_guard guard(s->lock);
        if (s->stopping) return;
        s->queue.push_back(std::move(work));
        // Enough idle workers to take every queued job, this one included, means waking one is
        // enough: with idle 1 and queue 1 nothing is added, with idle 1 and queue 2 a thread may
        // be.
        if (s->idle >= s->queue.size()) {
            s->work.notify_one();
            return;
        }
        if (s->threads < maxSize_.get()) {
            // The thread is counted under the lock before it exists, so concurrent Submits cannot
            // pass maxSize; the catch below takes the count back.
            size = ++s->threads;
            add = true;
        } else if (s->full.Failure() != shortage_report::line::none && s->log) {
            s->log->Warning("thread_pool: all %zu threads are busy, %zu requests wait for one\n", s->threads,
                            s->queue.size());
        }
    }
    // The handler is built and the thread started outside the lock, so a slow factory or Prepare
    // does not stall other Submits and workers.
    if (!add) return;
    std::unique_ptr<socket_thr> handler;
    try {
        handler = factory_();
        handler->SetLog(s->log);
        handler->Prepare();
        std::thread(&thread_pool::Work, s, std::move(handler)).detach();
    } catch (...) {
        std::lock_guard guard(s->lock);
        --s->threads;
        if (s->log) s->log->Error("thread_pool: can't start a thread; %zu serve the requests\n", s->threads);
        return;
    }
    if (s->log) s->log->Information("thread_pool: Added new thread. New pool size %zu.\n", size);
}

void thread_pool::Work(std::shared_ptr<state> s, std::unique_ptr<socket_thr> handler) {
    // A write to a closed pipe or socket from a handler must fail with EPIPE,
    // not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock guard(s->lock);
    for (;;) {
        // Counted as idle before waiting, so Submit's check sees this thread as able to take a
        // job.
        ++s->idle;
        auto ready = [&] { return s->stopping || !s->queue.empty(); };
        bool got = true;
        if (s->idleMs == 0)
            s->work.wait(guard, ready);
        else
            got = s->work.wait_for(guard, std::chrono::milliseconds(s->idleMs), ready);
        --s->idle;
        if (s->stopping) break;
        if (!got) {
            // The thread count still includes this thread; it drops only after the handler is
            // released below.
            if (s->log) s->log->Information("thread_pool: Idle thread retired. New pool size %zu.\n", s->threads - 1);
            break;
        }
        job work = std::move(s->queue.front());
        s->queue.pop_front();
        ++s->busy;
        // The job runs without the lock so other workers, Submit and the counters stay usable
        // meanwhile.
        guard.unlock();
        try {
            work(*handler);
        } catch (const std::exception& e) {
            if (s->log) s->log->Error("thread_pool: a request failed: %s\n", e.what());
        } catch (...) {
            if (s->log) s->log->Error("thread_pool: a request failed with an unknown exception\n");
        }
        // The job and whatever it captured are destroyed before the lock is taken again.
        work = nullptr;
        guard.lock();
        --s->busy;
        if (s->queue.empty() && s->full.Active()) {
            const unsigned long waited = s->full.End();
            if (s->log) s->log->Information("thread_pool: a thread is free again (%lu requests waited)\n", waited);
        }
    }
    // What the handler holds (descriptors) is given back before the pool
    // counts the thread as ended.
    guard.unlock();
    handler.reset();
    guard.lock();
    --s->threads;
    s->ended.notify_all();
}

void thread_pool::StopPool(uint32_t waitMs) {
    std::shared_ptr<state> s = state_;
    std::deque<job> dropped;
    std::unique_lock guard(s->lock);
    s->stopping = true;
    // Unstarted jobs are swapped out and destroyed only after unlocking, so their captures are not
    // released under the lock.
    dropped.swap(s->queue);
    s->work.notify_all();
    // Returns after waitMs even if some threads are still counted.
    s->ended.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return s->threads == 0; });
    guard.unlock();
    dropped.clear();
    // A thread still busy keeps the old state and ends on its own; the pool
    // counts it no more.
    auto fresh = std::make_shared<state>();
    // The replacement keeps stopping set, so any Submit before the next StartPool drops its job.
    fresh->stopping = true;
    state_ = std::move(fresh);
}

} // namespace cmlib

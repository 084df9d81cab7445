#pragma once
#include "cmlib/sockets/socket_log.h"
#include "cmlib/sockets/socket_thr.h"
#include "cmlib/thread/safe_type.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace cmlib {

// The threads that produce answers. A job runs on a free thread with that
// thread's handler; threads are added up to MaxSize while jobs wait, and one
// idle for the idle time ends. Jobs and threads share their state with the
// pool, so a thread still busy when its pool is gone ends on its own.
class thread_pool {
public:
    using job = std::function<void(socket_thr& handler)>;
    using handler_factory = std::function<std::unique_ptr<socket_thr>()>;

    thread_pool();
    virtual ~thread_pool();
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // Largest number of threads.
    safe_type<unsigned long>& MaxSize() noexcept { return maxSize_; }
    size_t PoolSize() const;
    size_t BusyCount() const;
    size_t QueuedCount() const;

protected:
    // Before the first Submit.
    void StartPool(handler_factory factory, std::shared_ptr<socket_log> log, uint32_t idleMs);
    void Submit(job work);
    // Drops the jobs not started, asks every thread to end and waits up to
    // waitMs for them; one still busy then ends by itself later.
    void StopPool(uint32_t waitMs);

private:
    struct state;
    static void Work(std::shared_ptr<state> shared, std::unique_ptr<socket_thr> handler);

    std::shared_ptr<state> state_;
    handler_factory factory_;
    safe_type<unsigned long> maxSize_{64};
};

} // namespace cmlib

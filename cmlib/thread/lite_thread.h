#pragma once
#include "cmlib/thread/safe_type.h"
#include "platform/event.h"

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace cmlib {

// A worker thread with a manual-reset kill event. Derived classes put their
// work into Run() and wait on KillEvent() (and their own events) inside it.
//
// Linux has no safe way to end a thread by force: when Stop() times out the
// thread is detached and keeps its own signalled kill event, so it ends at its
// next wake-up; the wrapper gets a fresh kill event. The destructor waits for
// such threads, because they still run code of this object.
class CLiteThreadWrapper {
public:
    using ThreadHandle = pthread_t;

    // Throws cmlib::exception "Error during create kill event: ...".
    CLiteThreadWrapper();
    virtual ~CLiteThreadWrapper();
    CLiteThreadWrapper(const CLiteThreadWrapper&) = delete;
    CLiteThreadWrapper& operator=(const CLiteThreadWrapper&) = delete;

    // Stops any previous thread (up to 5 s), then starts a new one.
    // Throws cmlib::exception "Error during create thread: ...".
    virtual ThreadHandle Start();
    // Signals the kill event; waits up to timeoutMs (0: not at all) for the
    // thread to end, then lets go of it; resets the kill event and the id.
    virtual void Stop(uint32_t timeoutMs);
    // The worker thread's body.
    virtual uint32_t Run() { return 0; }

    // The kill event of the calling worker's own run; for any other thread,
    // the current one.
    platform::Event& KillEvent() noexcept;
    uint32_t ThreadId() const { return threadId_.get(); }
    bool IsRunning() const noexcept { return thread_.joinable(); }
    // Deletes the wrapper once every run of it has ended: at once when none is
    // running, else from a reaper thread, so an owner that gave up waiting
    // never destroys members a detached run still uses.
    static void DeleteWhenEnded(CLiteThreadWrapper* wrapper);
    bool HasUnfinishedRuns() const noexcept;

    // Exit code of the last thread that ended: Run's result, or -1 after an
    // exception escaped Run.
    uint32_t LastExitCode() const noexcept { return lastExitCode_; }

    struct RunState; // one per started thread; outlives the wrapper while the thread runs

private:
    static void ThreadProc(std::shared_ptr<RunState> state, CLiteThreadWrapper* self);
    void StopImpl(uint32_t timeoutMs);
    std::shared_ptr<RunState> NewRunState();

    std::thread thread_;
    std::shared_ptr<RunState> state_;
    safe_type<uint32_t> threadId_;
    std::vector<std::shared_ptr<RunState>> detached_;
    uint32_t lastExitCode_ = 0;
};

} // namespace cmlib

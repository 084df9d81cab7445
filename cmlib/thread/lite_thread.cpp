#include "cmlib/thread/lite_thread.h"
#include "cmlib/thread/exception.h"
#include "cmlib/thread/text.h"
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace cmlib {

struct CLiteThreadWrapper::RunState {
    explicit RunState(CLiteThreadWrapper* o) : owner(o) {}
    CLiteThreadWrapper* owner;
    platform::Event kill{platform::ResetMode::Manual};
    platform::Event finished{platform::ResetMode::Manual};
    std::atomic<uint32_t> exitCode{0};
};

namespace {
thread_local CLiteThreadWrapper::RunState* currentRun = nullptr;
} // namespace

std::shared_ptr<CLiteThreadWrapper::RunState> CLiteThreadWrapper::NewRunState() {
    try {
        return std::make_shared<RunState>(this);
    } catch (const std::system_error& e) {
        throw exception("Error during create kill event: " + SystemErrorText(e.code().value()));
    }
}

CLiteThreadWrapper::CLiteThreadWrapper() : state_(NewRunState()) {}

CLiteThreadWrapper::~CLiteThreadWrapper() {
    state_->kill.Set();
    if (thread_.joinable()) {
        thread_.detach();
        detached_.push_back(state_);
    }
    // A detached worker still runs code of this object; it must be gone first.
    for (auto& run : detached_) run->finished.Wait(-1);
}

bool CLiteThreadWrapper::HasUnfinishedRuns() const noexcept {
    if (thread_.joinable() && !state_->finished.IsSet()) return true;
    return std::any_of(detached_.begin(), detached_.end(), [](const auto& run) { return !run->finished.IsSet(); });
}

void CLiteThreadWrapper::DeleteWhenEnded(CLiteThreadWrapper* wrapper) {
    if (!wrapper) return;
    if (!wrapper->HasUnfinishedRuns()) {
        delete wrapper;
        return;
    }
    std::vector<std::shared_ptr<RunState>> runs = wrapper->detached_;
    if (wrapper->thread_.joinable()) runs.push_back(wrapper->state_);
    for (auto& run : runs) run->kill.Set();
    try {
        std::thread([wrapper, runs] {
            for (auto& run : runs) run->finished.Wait(-1);
            delete wrapper;
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the reaper: waiting here is the only safe choice left.
        for (auto& run : runs) run->finished.Wait(-1);
        delete wrapper;
    }
}

platform::Event& CLiteThreadWrapper::KillEvent() noexcept {
    if (currentRun && currentRun->owner == this) return currentRun->kill;
    return state_->kill;
}

// The copy of the shared state keeps the run's kill event alive for the
// thread, even when its wrapper has given it up.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void CLiteThreadWrapper::ThreadProc(std::shared_ptr<RunState> state, CLiteThreadWrapper* self) {
    currentRun = state.get();
    self->threadId_.set(platform::CurrentThreadId());
    uint32_t code;
    try {
        code = self->Run();
    } catch (...) {
        code = uint32_t(-1);
    }
    state->exitCode = code;
    // From here on the wrapper may already be gone: touch only the run state.
    state->finished.Set();
}

CLiteThreadWrapper::ThreadHandle CLiteThreadWrapper::Start() {
    Stop(5000);
    try {
        thread_ = std::thread(&CLiteThreadWrapper::ThreadProc, state_, this);
    } catch (const std::system_error& e) {
        throw exception("Error during create thread: " + SystemErrorText(e.code().value()));
    }
    return thread_.native_handle();
}

void CLiteThreadWrapper::Stop(uint32_t timeoutMs) { StopImpl(timeoutMs); }

void CLiteThreadWrapper::StopImpl(uint32_t timeoutMs) {
    state_->kill.Set();
    if (thread_.joinable()) {
        bool ended = timeoutMs != 0 && state_->finished.Wait(int(timeoutMs));
        if (ended) {
            thread_.join();
            lastExitCode_ = state_->exitCode;
        } else {
            // Detached with its kill event still set; the next run gets a new one.
            thread_.detach();
            detached_.push_back(state_);
            state_ = NewRunState();
        }
    }
    // Forget workers that have ended meanwhile.
    std::erase_if(detached_, [](const auto& run) { return run->finished.IsSet(); });
    state_->kill.Reset();
    state_->finished.Reset();
    threadId_.set(0);
}

} // namespace cmlib

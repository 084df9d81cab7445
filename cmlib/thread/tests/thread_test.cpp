/*
 * Tests CLiteThreadWrapper's stop protocol with a worker that waits for its kill event, one that
 * ignores it for 2.5 s, and one that throws. The tests check exit codes, the reset after Stop,
 * letting a stuck run go, that run's own kill signal, deferred deletion, and the exception's
 * Rethrow.
 */
#include "cmlib/thread/exception.h"
#include "cmlib/thread/lite_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono;
using cmlib::CLiteThreadWrapper;

namespace {

// Waits for its kill event and counts how often it ran.
class Obedient : public CLiteThreadWrapper {
public:
    std::atomic<int> runs{0};
    uint32_t Run() override {
        ++runs;
        // Returns only after Stop or a second Start sets the kill event, so an exit code of 7
        // shows that the run ended through it.
        KillEvent().Wait(-1);
        return 7;
    }
};

// Ignores its kill event for a while, as a stuck worker would.
class Stubborn : public CLiteThreadWrapper {
public:
    std::atomic<bool> sawKill{false};
    uint32_t Run() override {
        std::this_thread::sleep_for(milliseconds(2500));
        // Read after the sleep: a run that Stop has detached still finds its own kill event set
        // here, though the wrapper's event has been reset.
        sawKill = KillEvent().IsSet();
        return 0;
    }
};

class Throwing : public CLiteThreadWrapper {
public:
    uint32_t Run() override { throw std::runtime_error("boom"); }
};

} // namespace

TEST(LiteThread, StopEndsAnObedientThreadAndKeepsItsExitCode) {
    Obedient worker;
    worker.Start();
    while (worker.ThreadId() == 0) std::this_thread::yield();
    worker.Stop(5000);
    EXPECT_EQ(worker.ThreadId(), 0u);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.LastExitCode(), 7u);
    EXPECT_FALSE(worker.KillEvent().IsSet()) << "kill event is reset after Stop";
}

TEST(LiteThread, StopWithoutStartOnlyResets) {
    Obedient worker;
    worker.KillEvent().Set();
    worker.Stop(1000);
    EXPECT_FALSE(worker.KillEvent().IsSet());
    EXPECT_EQ(worker.ThreadId(), 0u);
    EXPECT_EQ(worker.runs, 0);
}

TEST(LiteThread, StartTwiceStopsTheFirstRun) {
    Obedient worker;
    worker.Start();
    while (worker.runs != 1) std::this_thread::yield();
    // Start first calls Stop(5000), which ends the first run and records its exit code of 7.
    worker.Start();
    while (worker.runs != 2) std::this_thread::yield();
    EXPECT_EQ(worker.LastExitCode(), 7u) << "the first run ended through its kill event";
    worker.Stop(5000);
}

TEST(LiteThread, StopGivesUpOnAStuckThreadAfterTheTimeout) {
    auto worker = std::make_unique<Stubborn>();
    worker->Start();
    auto start = steady_clock::now();
    worker->Stop(1000);
    auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // Stop(1000) waits about a second; returning before the 2.5 s sleep ends shows that it let the
    // thread go instead of joining it.
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 2400) << "Stop must not wait for the stuck thread";
    EXPECT_EQ(worker->ThreadId(), 0u);
    EXPECT_FALSE(worker->KillEvent().IsSet()) << "the next run starts with a fresh kill event";
    // The detached run still sees its own kill request when it wakes up, and
    // destroying the wrapper waits for it instead of pulling memory from under it.
    worker.reset();
}

TEST(LiteThread, DetachedRunKeepsItsKillSignal) {
    Stubborn worker;
    worker.Start();
    worker.Stop(100);
    // 2.7 s outlasts the 2.5 s sleep, so the run has read its kill event by now.
    std::this_thread::sleep_for(milliseconds(2700));
    EXPECT_TRUE(worker.sawKill);
}

TEST(LiteThread, DeleteWhenEndedWaitsForADetachedRunWithoutBlockingTheCaller) {
    // Members of the derived object stay alive until its stuck run has ended.
    struct Tracked : Stubborn {
        std::atomic<bool>* destroyed;
        explicit Tracked(std::atomic<bool>* flag) : destroyed(flag) {}
        ~Tracked() override { *destroyed = true; }
    };
    std::atomic<bool> destroyed{false};
    auto* worker = new Tracked(&destroyed);
    worker->Start();
    worker->Stop(100);
    auto start = steady_clock::now();
    CLiteThreadWrapper::DeleteWhenEnded(worker);
    // The run is still sleeping, so deletion goes to a reaper thread and the call returns at once.
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 500);
    EXPECT_FALSE(destroyed) << "the run still uses the object";
    // Polls up to 100 times every 50 ms, 5 s in all, for the reaper to delete the object.
    for (int i = 0; i < 100 && !destroyed; ++i) std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(destroyed) << "deleted once the run has ended";

    std::atomic<bool> idleDestroyed{false};
    // The wrapper was never started, so nothing is unfinished and it is deleted within the call.
    CLiteThreadWrapper::DeleteWhenEnded(new Tracked(&idleDestroyed));
    EXPECT_TRUE(idleDestroyed) << "a wrapper with nothing running goes at once";
}

TEST(LiteThread, EscapingExceptionEndsWithMinusOne) {
    Throwing worker;
    worker.Start();
    worker.Stop(5000);
    // ThreadProc catches the exception and stores uint32_t(-1), which Stop copies after the join.
    EXPECT_EQ(worker.LastExitCode(), uint32_t(-1));
}

TEST(CmlibException, CarriesItsTextThroughRethrow) {
    cmlib::exception original("Error during create thread: Resource temporarily unavailable");
    try {
        original.Rethrow();
        FAIL();
    } catch (const cmlib::exception& copy) {
        std::string text;
        copy.GetMessageText(text);
        EXPECT_EQ(text, original.what());
    }
}

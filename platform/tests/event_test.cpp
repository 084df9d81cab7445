/*
 * Tests platform::Event in its manual and automatic reset modes and WaitForAny over a list of
 * events, within one thread and across threads. Wait(0) polls without blocking. A manual event
 * stays set until Reset; an automatic one is cleared by the wait that takes it, so of several
 * waiters only one can succeed per Set.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Event;
using platform::ResetMode;
using platform::WaitForAny;

TEST(Event, ManualResetStaysSetAutomaticResetIsConsumed) {
    Event manual(ResetMode::Manual), automatic(ResetMode::Automatic);
    manual.Set();
    automatic.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0)) << "manual reset stays set";
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0)) << "one wait consumes an automatic-reset signal";
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());
    manual.Set();
    manual.Set();
    manual.Reset();
    EXPECT_FALSE(manual.IsSet()) << "one Reset clears however many Sets";
}

TEST(Event, WaitForAnyReportsTheFirstSignalledInListOrder) {
    Event a(ResetMode::Manual), b(ResetMode::Manual), c(ResetMode::Automatic);
    // Nothing is set yet, so a 20 ms wait ends with kWaitTimeout.
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 20), platform::kWaitTimeout);
    c.Set();
    b.Set();
    // b and c are both set, but the first set one in list order wins: b at index 1, so c is not
    // taken and stays set.
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 1);
    // In the order a, c, b the automatic c is found at index 1 and cleared by being reported, so
    // the next call finds b at index 2.
    EXPECT_EQ(WaitForAny({&a, &c, &b}, 0), 1) << "c comes first and is consumed";
    EXPECT_EQ(WaitForAny({&a, &c, &b}, 0), 2);
}

TEST(Event, WakesAWaiterInAnotherThread) {
    Event event(ResetMode::Automatic);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.Set();
    });
    EXPECT_TRUE(event.Wait(5000));
    setter.join();
}

TEST(Event, OnlyOneOfTwoWaitersTakesAnAutomaticSignal) {
    Event event(ResetMode::Automatic);
    std::atomic<int> woke{0};
    // A waiter counts itself only if its 300 ms wait takes the signal; one Set must wake exactly
    // one, leaving the other to time out.
    auto waiter = [&] { woke += event.Wait(300) ? 1 : 0; };
    std::thread t1(waiter), t2(waiter);
    // The pause gives both threads time to start waiting before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event.Set();
    t1.join();
    t2.join();
    EXPECT_EQ(woke, 1);
}

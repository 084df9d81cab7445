// Leak checks while the pool starts, retires and stops threads: what a thread
// is about to use (its handler, the job it runs) stays where the checker sees
// it, so a check in the middle of a busy run reports nothing.
#include "cmlib/sockets/thread_pool.h"

#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct BufferedHandler final : cmlib::socket_thr {
    BufferedHandler() : socket_thr(nullptr) {}
    std::vector<char> buffer = std::vector<char>(4096);
};

class TestPool final : public cmlib::thread_pool {
public:
    void Start(uint32_t idleMs) {
        StartPool([] { return std::make_unique<BufferedHandler>(); }, nullptr, idleMs);
    }
    using thread_pool::StopPool;
    using thread_pool::Submit;
};

TEST(SocketPoolLeakCheck, ThreadsStartingRetiringAndStoppingHoldNothingOutOfSight) {
    std::atomic<int> ran{0};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto pool = std::make_unique<TestPool>();
        pool->MaxSize().set(8);
        // Threads retiring at once make the pool start new ones all the time.
        pool->Start(round % 2 == 0 ? 1 : 50);
        std::vector<std::thread> submitters;
        for (int t = 0; t < 2; ++t)
            submitters.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    pool->Submit([&ran, i](cmlib::socket_thr&) {
                        ++ran;
                        std::this_thread::sleep_for(std::chrono::microseconds(i % 5 * 100));
                    });
                    if (i % 25 == 0) std::this_thread::sleep_for(2ms);
                }
            });
        for (int check = 0; check < 3; ++check) EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        for (auto& submitter : submitters) submitter.join();
        // Jobs not started are dropped; a thread still busy ends by itself.
        pool->StopPool(round % 3 == 0 ? 0 : 2000);
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
        pool.reset();
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
    EXPECT_GT(ran.load(), 0);
}

} // namespace

#include "image/workspace_pool.h"

#include <gtest/gtest.h>

#include <future>

using glasspane::image::Workspace;
using glasspane::image::WorkspacePool;

// At most `limit` workspaces are out at once; a taker waits for one to come
// back, or gets none when the wait runs out. One that comes back is warm:
// the next taker gets it with its buffers, unless they grew too large.
TEST(WorkspacePool, LendsAtMostItsLimitAndKeepsWhatComesBackWarm) {
    WorkspacePool pool(1, 1 << 20, 50);
    const uint8_t* warm = nullptr;
    {
        WorkspacePool::Lease first = pool.Take();
        ASSERT_TRUE(first);
        first->output.Extend(1000);
        warm = first->output.data();
        EXPECT_FALSE(pool.Take()) << "the wait runs out while the only one is lent";
        EXPECT_EQ(pool.InUse(), 1u);
    }
    EXPECT_EQ(pool.InUse(), 0u);
    {
        WorkspacePool::Lease again = pool.Take();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->output.data(), warm);
        again->scratch.Extend(2 << 20); // beyond what is kept
    }
    EXPECT_EQ(pool.Take()->scratch.capacity(), 0u);

    pool.Configure(1, 5000);
    auto held = std::make_unique<WorkspacePool::Lease>(pool.Take());
    auto waiting = std::async(std::launch::async, [&] { return bool(pool.Take()); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "waits its turn";
    held.reset();
    EXPECT_TRUE(waiting.get());
}

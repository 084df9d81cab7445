/*
 * Lends workspaces under a count. Take waits on the condition variable until fewer than limit_ are
 * out, counts one, then reuses an idle workspace or makes one. A Lease's destructor calls
 * GiveBack, which trims the buffers, uncounts the lease, files the workspace in idle_ and wakes
 * one waiter.
 */
#include "image/workspace_pool.h"

#include <chrono>

namespace glasspane::image {

WorkspacePool::WorkspacePool(size_t limit, size_t keepBytes, uint32_t waitMs)
    : keepBytes_(keepBytes), limit_(limit), waitMs_(waitMs) {}

void WorkspacePool::Configure(size_t limit, uint32_t waitMs) {
    std::lock_guard guard(lock_);
    limit_ = limit;
    waitMs_ = waitMs;
    // Waiters re-check against the new limit, but each keeps the wait time it started with.
    freed_.notify_all();
}

WorkspacePool::Lease::~Lease() {
    if (pool_) pool_->GiveBack(std::move(workspace_));
}

WorkspacePool::Lease WorkspacePool::Take() {
    std::unique_ptr<Workspace> workspace;
    {
        std::unique_lock guard(lock_);
        // With limit 1 and one lease out, the predicate stays false for waitMs_ and the empty
        // lease returned has no pool, so its destructor gives nothing back.
        if (!freed_.wait_for(guard, std::chrono::milliseconds(waitMs_), [&] { return inUse_ < limit_; })) return {};
        ++inUse_;
        workspace = idle_.Take();
    }
    try {
        // Made outside the lock so other takers aren't held up. If it throws, GiveBack(nullptr)
        // undoes the count.
        if (!workspace) workspace = std::make_unique<Workspace>();
    } catch (...) {
        GiveBack(nullptr);
        throw;
    }
    return Lease(this, std::move(workspace));
}

size_t WorkspacePool::InUse() const {
    std::lock_guard guard(lock_);
    return inUse_;
}

void WorkspacePool::GiveBack(std::unique_ptr<Workspace> workspace) noexcept {
    // Trimmed before locking, so freeing memory holds no other thread up.
    if (workspace) workspace->ReleaseAbove(keepBytes_);
    {
        std::lock_guard guard(lock_);
        --inUse_;
        // idle_ never holds more than were in use at once, so it seldom grows.
        workspace = idle_.Keep(std::move(workspace), limit_);
    }
    freed_.notify_one();
}

} // namespace glasspane::image

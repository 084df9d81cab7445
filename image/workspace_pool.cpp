#include "image/workspace_pool.h"

namespace glasspane::image {

WorkspacePool::Lease WorkspacePool::Take() {
    {
        std::lock_guard guard(lock_);
        if (!idle_.empty()) {
            std::unique_ptr<Workspace> workspace = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(workspace));
        }
    }
    return Lease(*this, std::make_unique<Workspace>());
}

size_t WorkspacePool::Idle() const {
    std::lock_guard guard(lock_);
    return idle_.size();
}

void WorkspacePool::GiveBack(std::unique_ptr<Workspace> workspace) noexcept {
    if (!workspace) return;
    workspace->ReleaseAbove(keepBytes_);
    std::lock_guard guard(lock_);
    if (idle_.size() < kept_) idle_.push_back(std::move(workspace));
}

} // namespace glasspane::image

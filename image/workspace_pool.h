#pragma once
#include "image/kept_list.h"
#include "image/workspace.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace glasspane::image {

// The workspaces of a process's pictures: at most `limit` pictures are made
// at once (more would only share the same processors and hold more memory),
// and the warm buffers follow the work instead of staying with idle threads.
// None keeps a buffer beyond keepBytes between pictures.
class WorkspacePool {
public:
    WorkspacePool(size_t limit, size_t keepBytes, uint32_t waitMs);

    // Takes effect for workspaces taken from now on.
    void Configure(size_t limit, uint32_t waitMs);

    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : pool_(other.pool_), workspace_(std::move(other.workspace_)) {
            other.pool_ = nullptr;
        }
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        explicit operator bool() const noexcept { return workspace_ != nullptr; }
        Workspace& operator*() const noexcept { return *workspace_; }
        Workspace* operator->() const noexcept { return workspace_.get(); }

    private:
        friend class WorkspacePool;
        Lease(WorkspacePool* pool, std::unique_ptr<Workspace> workspace)
            : pool_(pool), workspace_(std::move(workspace)) {}
        WorkspacePool* pool_ = nullptr;
        std::unique_ptr<Workspace> workspace_;
    };

    // Waits up to the configured time for a workspace; an empty lease when
    // none came free.
    Lease Take();
    size_t InUse() const;

private:
    void GiveBack(std::unique_ptr<Workspace> workspace) noexcept;

    const size_t keepBytes_;
    mutable std::mutex lock_;
    std::condition_variable freed_;
    size_t limit_;
    uint32_t waitMs_;
    size_t inUse_ = 0;
    KeptList<Workspace> idle_;
};

} // namespace glasspane::image

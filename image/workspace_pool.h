#pragma once
#include "image/workspace.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace glasspane::image {

// Workspaces shared by the threads of a process: a thread takes one for a
// picture and gives it back, so the warm buffers follow the work instead of
// staying with idle threads. At most `kept` wait between uses, and none keeps
// a buffer beyond keepBytes.
class WorkspacePool {
public:
    WorkspacePool(size_t kept, size_t keepBytes) : kept_(kept), keepBytes_(keepBytes) { idle_.reserve(kept); }

    class Lease {
    public:
        Lease(WorkspacePool& pool, std::unique_ptr<Workspace> workspace)
            : pool_(pool), workspace_(std::move(workspace)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.GiveBack(std::move(workspace_)); }
        Workspace& operator*() const noexcept { return *workspace_; }
        Workspace* operator->() const noexcept { return workspace_.get(); }

    private:
        WorkspacePool& pool_;
        std::unique_ptr<Workspace> workspace_;
    };

    Lease Take();
    size_t Idle() const;

private:
    void GiveBack(std::unique_ptr<Workspace> workspace) noexcept;

    const size_t kept_;
    const size_t keepBytes_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Workspace>> idle_;
};

} // namespace glasspane::image

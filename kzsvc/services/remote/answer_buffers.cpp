#include "kzsvc/services/remote/answer_buffers.h"
#include "kzsvc/services/remote/screenshot_image.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace kzsvc {

using glasspane::image::ByteBuffer;

struct answer_buffers::shelf {
    shelf(size_t keep, size_t keepBytes) : keep(keep), keepBytes(keepBytes) {}

    void GiveBack(ByteBuffer* buffer) noexcept {
        std::unique_ptr<ByteBuffer> owned(buffer);
        owned->clear();
        std::lock_guard guard(lock);
        if (owned->capacity() == 0 || owned->capacity() > keepBytes || kept.size() >= keep) return;
        try {
            kept.push_back(std::move(owned));
        } catch (const std::bad_alloc&) {
            // Not kept: the next answer grows a buffer of its own.
        }
    }

    mutable std::mutex lock;
    size_t keep;
    const size_t keepBytes;
    std::vector<std::unique_ptr<ByteBuffer>> kept;
};

answer_buffers::answer_buffers(size_t keep, size_t keepBytes) : shelf_(std::make_shared<shelf>(keep, keepBytes)) {}

void answer_buffers::Configure(size_t keep) {
    std::lock_guard guard(shelf_->lock);
    shelf_->keep = keep;
    if (shelf_->kept.size() > keep) shelf_->kept.resize(keep);
}

std::shared_ptr<ByteBuffer> answer_buffers::Take() {
    std::unique_ptr<ByteBuffer> buffer;
    {
        std::lock_guard guard(shelf_->lock);
        if (!shelf_->kept.empty()) {
            buffer = std::move(shelf_->kept.back());
            shelf_->kept.pop_back();
        }
    }
    if (!buffer) buffer = std::make_unique<ByteBuffer>();
    // The deleter holds the shelf: a buffer outliving this object (an answer
    // still on its way at the stop) still has a place to go.
    return std::shared_ptr<ByteBuffer>(buffer.release(),
                                       [shelf = shelf_](ByteBuffer* returned) { shelf->GiveBack(returned); });
}

size_t answer_buffers::Kept() const {
    std::lock_guard guard(shelf_->lock);
    return shelf_->kept.size();
}

answer_buffers& AnswerBuffers() {
    // Configured from the settings with the workspaces.
    static answer_buffers buffers(std::max(1u, std::thread::hardware_concurrency()), kKeptBufferBytes);
    return buffers;
}

} // namespace kzsvc

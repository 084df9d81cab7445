#include "kzsvc/services/remote/answer_buffers.h"
#include "image/kept_list.h"
#include "kzsvc/services/remote/screenshot_image.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace kzsvc {

using glasspane::image::ByteBuffer;

struct answer_buffers::shelf {
    shelf(size_t keep, size_t keepBytes) : keep(keep), keepBytes(keepBytes) {}

    void GiveBack(ByteBuffer* buffer) noexcept {
        std::unique_ptr<ByteBuffer> owned(buffer);
        owned->clear();
        if (owned->capacity() == 0 || owned->capacity() > keepBytes) return;
        std::lock_guard guard(lock);
        owned = kept.Keep(std::move(owned), keep);
    }

    mutable std::mutex lock;
    size_t keep;
    const size_t keepBytes;
    glasspane::image::KeptList<ByteBuffer> kept;
};

answer_buffers::answer_buffers(size_t keep, size_t keepBytes) : shelf_(std::make_shared<shelf>(keep, keepBytes)) {}

void answer_buffers::Configure(size_t keep) {
    std::lock_guard guard(shelf_->lock);
    shelf_->keep = keep;
    shelf_->kept.Trim(keep);
}

std::shared_ptr<ByteBuffer> answer_buffers::Take() {
    std::unique_ptr<ByteBuffer> buffer;
    {
        std::lock_guard guard(shelf_->lock);
        buffer = shelf_->kept.Take();
    }
    if (!buffer) buffer = std::make_unique<ByteBuffer>();
    // The deleter holds the shelf: a buffer outliving this object (an answer
    // still on its way at the stop) still has a place to go.
    return std::shared_ptr<ByteBuffer>(buffer.release(),
                                       [shelf = shelf_](ByteBuffer* returned) { shelf->GiveBack(returned); });
}

size_t answer_buffers::Kept() const {
    std::lock_guard guard(shelf_->lock);
    return shelf_->kept.Size();
}

answer_buffers& AnswerBuffers() {
    // Configured from the settings with the workspaces.
    static answer_buffers buffers(std::max(1u, std::thread::hardware_concurrency()), kKeptBufferBytes);
    return buffers;
}

} // namespace kzsvc

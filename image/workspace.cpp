#include "image/workspace.h"

#include <libdeflate.h>

namespace glasspane::image {

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

void Workspace::DeflaterDeleter::operator()(libdeflate_compressor* c) const noexcept {
    libdeflate_free_compressor(c);
}

libdeflate_compressor* Workspace::Deflater(int level) {
    if (!deflater_ || deflaterLevel_ != level) {
        deflater_.reset(libdeflate_alloc_compressor(level));
        deflaterLevel_ = deflater_ ? level : -1;
    }
    return deflater_.get();
}

void Workspace::ReleaseAbove(size_t keepBytes) noexcept {
    capture.ReleaseAbove(keepBytes);
    scratch.ReleaseAbove(keepBytes);
    output.ReleaseAbove(keepBytes);
}

void* ReserveIn(void* buffer, size_t bytes) {
    ByteBuffer& into = *static_cast<ByteBuffer*>(buffer);
    into.clear();
    try {
        return into.Extend(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace glasspane::image

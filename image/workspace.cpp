#include "image/workspace.h"

#include <libdeflate.h>
#include <zlib.h>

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

void Workspace::StreamDeleter::operator()(z_stream_s* z) const noexcept {
    deflateEnd(z);
    delete z;
}

z_stream_s* Workspace::RawDeflateStream(int level) {
    if (stream_ && streamLevel_ == level) {
        deflateReset(stream_.get());
        return stream_.get();
    }
    stream_.reset();
    auto z = std::make_unique<z_stream>();
    if (deflateInit2(z.get(), level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    stream_.reset(z.release());
    streamLevel_ = level;
    return stream_.get();
}

void Workspace::ReleaseAbove(size_t keepBytes) noexcept {
    capture.ReleaseAbove(keepBytes);
    scratch.ReleaseAbove(keepBytes);
    output.ReleaseAbove(keepBytes);
    aside.ReleaseAbove(keepBytes);
    for (ByteBuffer& picture : pictures) picture.ReleaseAbove(keepBytes);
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

/*
 * Keeps a Workspace's compressor states alive between pictures, so a workspace taken again brings
 * back its compressors as well as its buffers. Deflater and FastDeflater each build their state on
 * first use and reuse it on later calls. ReleaseAbove trims the data buffers between pictures.
 */
#include "image/workspace.h"

#include <libdeflate.h>
#include <isa-l/igzip_lib.h>

#include <new>

namespace glasspane::image {

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

// Defined here, where the library headers are included, because the header only declares these
// types.
void Workspace::DeflaterDeleter::operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }

libdeflate_compressor* Workspace::Deflater(int level) {
    // A change of level builds a new compressor. A failed allocation sets the level to -1, so the
    // next call tries again.
    if (!deflater_ || deflaterLevel_ != level) {
        deflater_.reset(libdeflate_alloc_compressor(level));
        deflaterLevel_ = deflater_ ? level : -1;
    }
    return deflater_.get();
}

void Workspace::FastStateDeleter::operator()(isal_zstream* z) const noexcept { delete z; }

isal_zstream* Workspace::FastDeflater() {
    try {
        // A failure in either allocation returns nullptr. A state already made is kept, so the
        // next call only retries what is still missing.
        if (!fastState_) fastState_.reset(new isal_zstream);
        if (fastLevelBuffer_.capacity() < ISAL_DEF_LVL2_DEFAULT) fastLevelBuffer_.Reserve(ISAL_DEF_LVL2_DEFAULT);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    isal_zstream* z = fastState_.get();
    // Reset on every call, so each caller starts a fresh stream that shares the kept state and
    // level buffer.
    isal_deflate_init(z);
    z->level = 2;
    z->level_buf = fastLevelBuffer_.data();
    z->level_buf_size = ISAL_DEF_LVL2_DEFAULT;
    z->gzip_flag = IGZIP_DEFLATE;
    z->end_of_stream = 0;
    z->flush = SYNC_FLUSH;
    return z;
}

void Workspace::ReleaseAbove(size_t keepBytes) noexcept {
    capture.ReleaseAbove(keepBytes);
    scratch.ReleaseAbove(keepBytes);
    output.ReleaseAbove(keepBytes);
    // fastLevelBuffer_ is left alone: it never grows past the fixed size reserved above.
    for (ByteBuffer& picture : pictures) picture.ReleaseAbove(keepBytes);
}

} // namespace glasspane::image

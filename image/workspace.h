#pragma once
#include "image/byte_buffer.h"

#include <memory>

struct libdeflate_compressor;
struct isal_zstream;

namespace glasspane::image {

// What making one picture needs besides the picture, kept from one picture to
// the next: fresh memory is paid for in page faults on every use (the
// allocator hands large blocks back to the system when they are freed).
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    ByteBuffer capture;     // the captured BMP, for callers that capture into memory
    ByteBuffer pictures[2]; // transformed pictures, each made from the other
    ByteBuffer scratch;     // an encoder's intermediate rows
    ByteBuffer output;      // the encoded file

    // libdeflate's compressor at this level, made on first use.
    libdeflate_compressor* Deflater(int level);
    // ISA-L's deflate state at its level 1, set up for raw deflate data that
    // ends with a flush to a byte boundary, not with a final block; nullptr
    // when there is no memory for it.
    isal_zstream* FastDeflater();
    // Gives back each buffer that grew past keepBytes for an unusually large picture.
    void ReleaseAbove(size_t keepBytes) noexcept;

private:
    struct DeflaterDeleter {
        void operator()(libdeflate_compressor* c) const noexcept;
    };
    std::unique_ptr<libdeflate_compressor, DeflaterDeleter> deflater_;
    int deflaterLevel_ = -1;
    struct FastStateDeleter {
        void operator()(isal_zstream* z) const noexcept;
    };
    std::unique_ptr<isal_zstream, FastStateDeleter> fastState_;
    ByteBuffer fastLevelBuffer_;
};

} // namespace glasspane::image

#pragma once
#include "image/byte_buffer.h"
#include "image/helper_thread.h"

#include <memory>

struct libdeflate_compressor;
struct z_stream_s;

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

    ByteBuffer capture;  // the captured BMP, for callers that capture into memory
    ByteBuffer scratch;  // an encoder's intermediate rows
    ByteBuffer output;   // the encoded file
    ByteBuffer aside;    // what the helper thread encodes
    ByteBuffer pictures[2];  // transformed pictures, each made from the other
    HelperThread helper;

    // The deflate compressor at this level, made on first use.
    libdeflate_compressor* Deflater(int level);
    // A zlib stream for raw deflate data at this level, reset, made on first
    // use; nullptr when zlib has no memory for it.
    z_stream_s* RawDeflateStream(int level);
    // Gives back each buffer that grew past keepBytes for an unusually large picture.
    void ReleaseAbove(size_t keepBytes) noexcept;

private:
    struct DeflaterDeleter {
        void operator()(libdeflate_compressor* c) const noexcept;
    };
    std::unique_ptr<libdeflate_compressor, DeflaterDeleter> deflater_;
    int deflaterLevel_ = -1;
    struct StreamDeleter {
        void operator()(z_stream_s* z) const noexcept;
    };
    std::unique_ptr<z_stream_s, StreamDeleter> stream_;
    int streamLevel_ = -1;
};

// A kz_reserve callback (kzlib's capture into memory) for a ByteBuffer.
void* ReserveIn(void* buffer, size_t bytes);

} // namespace glasspane::image

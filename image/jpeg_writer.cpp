#include "image/jpeg_writer.h"
#include "image/pixel_rows.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace glasspane::image {

namespace {

struct HandleRelease {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using CompressorHandle = std::unique_ptr<void, HandleRelease>;

// One compressor per thread: making one allocates its tables, and a handle
// must not be used by two threads at once.
tjhandle ThreadCompressor() {
    thread_local CompressorHandle compressor(tjInitCompress());
    return compressor.get();
}

} // namespace

bool WriteJpeg(const QImage& image, int quality, ByteBuffer& out) {
    if (image.isNull()) return false;
    tjhandle compressor = ThreadCompressor();
    if (!compressor) return false;
    const bool grey = IsGrey(image);
    const int subsampling = grey ? TJSAMP_GRAY : TJSAMP_420;
    // A 32-bit QImage is B, G, R, X in memory on a little-endian machine.
    const int pixelFormat = grey ? TJPF_GRAY : TJPF_BGRX;
    if (!grey && image.depth() != 32) return false;
    const unsigned long worstCase = tjBufSize(image.width(), image.height(), subsampling);
    if (worstCase == static_cast<unsigned long>(-1)) return false;
    const size_t start = out.size();
    out.Reserve(start + worstCase);
    unsigned char* target = out.Extend(worstCase);
    unsigned long length = worstCase;
    // The buffer is large enough for any picture of this size: the library
    // must not reallocate memory it does not own.
    const int failed =
        tjCompress2(compressor, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                    pixelFormat, &target, &length, subsampling, std::clamp(quality, 1, 100), TJFLAG_NOREALLOC);
    out.Truncate(failed ? start : start + length);
    return failed == 0;
}

} // namespace glasspane::image

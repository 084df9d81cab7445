/*
 * Captures the screen through kzlib into a ByteBuffer and finds the 32-bit pixels inside the
 * resulting BMP. ReserveAligned is passed to SaveScreenToMemory as its reserve callback; it clears
 * the buffer and hands out memory starting kLead bytes in. CapturedIn skips those same kLead bytes
 * to find the file. IsCapturedBmpShape checks the header fields, and PixelsOfBmp also checks that
 * every row fits in the size before it returns a top-down view.
 */
#include "image/bmp_capture.h"
#include "kzlib/kzlib.h"

#include <cerrno>
#include <new>

namespace glasspane::image {

namespace {

// A BMP file's pixels start 54 bytes in (a palette adds a multiple of 4):
// two bytes ahead of the file keep them 4-byte aligned, as pixels of 32
// bits want to be.
constexpr size_t kLead = 2;

// Reads a little-endian 32-bit field, the byte order of BMP headers: the bytes 00 01 00 00 give
// 256.
int32_t Le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

void* ReserveAligned(void* buffer, size_t bytes) {
    ByteBuffer& into = *static_cast<ByteBuffer*>(buffer);
    into.clear();
    try {
        // A bad_alloc from Extend becomes a null return here, so the exception does not propagate
        // out through the callback.
        return into.Extend(kLead + bytes) + kLead;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CapturedBmp CapturedIn(ByteBuffer& buffer) {
    // A buffer shorter than the lead bytes holds no capture, so the result is an empty
    // CapturedBmp.
    if (buffer.size() < kLead) return {};
    return {buffer.data() + kLead, buffer.size() - kLead};
}

CapturedBmp CaptureScreenBmp(ByteBuffer& into, const char* output) {
    // errno is cleared first, so a failure that leaves errno untouched can be told apart and given
    // EIO.
    errno = 0;
    if (!SaveScreenToMemory(output, ReserveAligned, &into)) {
        if (errno == 0) errno = EIO;
        return {};
    }
    return CapturedIn(into);
}

bool IsCapturedBmpShape(const uint8_t* bytes, size_t size) {
    // 54 bytes are the 14-byte file header plus the 40-byte info header, and every field read
    // below lies within them.
    if (size < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const int32_t offset = Le32(bytes + 10), width = Le32(bytes + 18), height = Le32(bytes + 22);
    const int bitsPerPixel = bytes[28] | bytes[29] << 8;
    const int32_t compression = Le32(bytes + 30);
    return bitsPerPixel == 32 && compression == 0 && height < 0 && width > 0 && offset >= 54 &&
           reinterpret_cast<uintptr_t>(bytes + offset) % 4 == 0;
}

PixelView PixelsOfBmp(const uint8_t* bytes, size_t size) {
    if (!IsCapturedBmpShape(bytes, size)) return {};
    const int32_t offset = Le32(bytes + 10), width = Le32(bytes + 18), height = Le32(bytes + 22);
    // A height of -3 gives 3 rows, and a width of 100 gives 400 bytes per row, since 32-bit rows
    // need no padding.
    const size_t rows = size_t(-int64_t(height)), rowBytes = size_t(width) * 4;
    // Dividing instead of multiplying cannot overflow. With size 1254 and offset 54, the check is
    // 1200 / 400 = 3, which covers 3 rows.
    if (size_t(offset) > size || (size - size_t(offset)) / rowBytes < rows || rows > size_t(INT32_MAX)) return {};
    return {bytes + offset, width, int(rows), rowBytes, false};
}

} // namespace glasspane::image

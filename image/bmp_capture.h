#pragma once
// The screen captured with kzlib into memory, and the pixels of that BMP
// where they lie; no GUI library behind either.
#include "image/byte_buffer.h"
#include "image/pixel_view.h"

#include <cstddef>
#include <cstdint>

namespace glasspane::image {

struct CapturedBmp {
    uint8_t* bytes = nullptr; // the BMP file, inside the buffer it was captured into
    size_t size = 0;
};

// kzlib's reserve callback (kz_reserve) for a ByteBuffer: the BMP's 32-bit
// pixels come out 4-byte aligned, as the toolkit wants them.
void* ReserveAligned(void* buffer, size_t bytes);
// The BMP that a capture through ReserveAligned left in the buffer.
CapturedBmp CapturedIn(ByteBuffer& buffer);

// Captures the whole desktop (or the output of that name) into `into`
// through kzlib's chosen source. A null result, with errno set, when the
// capture fails (kzCaptureFailure says why).
CapturedBmp CaptureScreenBmp(ByteBuffer& into, const char* output = nullptr);

// Whether the header is that of an uncompressed 32-bit BMP stored top row
// first with 4-byte aligned pixels, as kzlib captures into memory.
bool IsCapturedBmpShape(const uint8_t* bytes, size_t size);
// The pixels of such a BMP; a null view for any other, or one cut short.
PixelView PixelsOfBmp(const uint8_t* bytes, size_t size);

} // namespace glasspane::image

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

// Captures the whole screen into `into`, its pixels 4-byte aligned. A null
// result, with errno set, when the capture fails.
CapturedBmp CaptureScreenBmp(ByteBuffer& into);

// The pixels of an uncompressed 32-bit BMP stored top row first with
// aligned pixels, as kzlib captures into memory; a null view for any other.
PixelView PixelsOfBmp(const uint8_t* bytes, size_t size);

} // namespace glasspane::image

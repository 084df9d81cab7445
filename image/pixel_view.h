#pragma once
// Pixels where they lie, without the toolkit: what the PNG writer needs of a
// picture, so that a program that loads no GUI library can write one.
#include <cstddef>
#include <cstdint>

namespace glasspane::image {

struct PixelView {
    const uint8_t* bits = nullptr; // first row; 32-bit 0xXXRRGGBB pixels, or one grey byte a pixel
    int width = 0;
    int height = 0;
    size_t bytesPerLine = 0;
    bool grey = false;

    bool IsNull() const { return !bits || width <= 0 || height <= 0; }
    const uint8_t* Row(int y) const { return bits + size_t(y) * bytesPerLine; }
};

} // namespace glasspane::image

// Pictures that a compositor or a portal hands over, as 32-bit pixels in
// memory (B, G, R, X bytes, the BMP's own order), written as BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kzlib/destination.h"

namespace kzlib {

struct FrameView {
    const uint8_t* pixels = nullptr; // top row first
    uint32_t width = 0;
    uint32_t height = 0;
    std::size_t stride = 0;
};

// False with errno set when the file cannot be written.
bool writeFrame(const FrameView& frame, const Destination& to, std::vector<uint8_t>& staging);

} // namespace kzlib

// The core of the bitmap layer, also used by the device-context layer when it
// can read a rectangle in place.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "kzlib/destination.h"
#include "kzlib/device_context.h"

namespace kzlib {

// A rectangle of a drawable of the given depth, inside the drawable's bounds.
struct Area {
    xcb_drawable_t drawable;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
};

// Writes the area as a BMP file to the destination (at a descriptor's
// position), in the colours of `dc`. False with errno set on failure.
bool writeArea(const kz_dc& dc, const Area& area, const Destination& to);

// The bitmap layer's core: a whole pixmap (or any drawable).
bool writeBitmap(kz_dc* dc, kz_bitmap bitmap, const Destination& to);

} // namespace kzlib

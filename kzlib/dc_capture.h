// The device-context layer's core, shared by its export and the window layer.
#pragma once

#include <cstdint>

#include "kzlib/destination.h"

namespace kzlib {

// A rectangle of the context as a BMP file; 1 or 0 with errno set.
int saveRectangle(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height, const Destination& to);

} // namespace kzlib

// How one row of a ZPixmap image becomes one BMP row: passed through as it
// is where the layouts agree, converted where they do not.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "kzlib/bmp_layout.h"
#include "kzlib/file_sink.h"

namespace kzlib {

struct SourceFormat {
    unsigned bitsPerPixel = 0;
    bool lsbByteOrder = true; // image byte order of the server
    bool lsbBitOrder = true;  // bitmap bit order, for 1-bit images
    // Colour masks for true-colour images; nullptr for indexed ones.
    const xcb_visualtype_t* visual = nullptr;
};

class RowFormat {
public:
    virtual ~RowFormat() = default;
    // Adds one BMP row, padding included, to the sink.
    virtual void emit(const uint8_t* sourceRow, FileSink& sink) const = 0;
};

// nullptr (errno EINVAL) when the source cannot be written at this layout.
std::unique_ptr<RowFormat> rowFormatFor(const SourceFormat& source, const BmpLayout& layout);

} // namespace kzlib

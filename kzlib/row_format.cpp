/*
 * Converts rows of an X server's ZPixmap image into BMP rows. rowFormatFor picks a converter from
 * the source's bits per pixel, byte and bit order, and colour masks. Rows already laid out as BMP
 * wants are copied and zero-padded. 1- and 4-bit rows in the other bit or nibble order are
 * remapped through a 256-entry table. True-colour rows are split into channels and rewritten as
 * blue, green, red. Every converter builds its tables at construction, so emit only looks values
 * up, and each emit adds exactly layout.rowBytes bytes.
 */
#include "kzlib/row_format.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kzlib {
namespace {

// Same bytes on both sides: the row goes out from where the server put it.
class VerbatimRows final : public RowFormat {
public:
    // rowBytes must not be below payload, since padding_ is their difference. For example, a
    // 10-pixel 1-bit row has a payload of 2 bytes, and a rowBytes of 4 adds 2 zero bytes.
    VerbatimRows(uint32_t payload, uint32_t rowBytes) : payload_(payload), padding_(rowBytes - payload) {}
    void emit(const uint8_t* sourceRow, FileSink& sink) const override {
        sink.add(sourceRow, payload_);
        sink.addZeros(padding_);
    }

private:
    uint32_t payload_;
    uint32_t padding_;
};

// Packed pixels in the other bit or nibble order: one table lookup per byte.
class ByteMappedRows final : public RowFormat {
public:
    ByteMappedRows(const std::array<uint8_t, 256>& table, uint32_t payload, uint32_t rowBytes)
        : table_(table), payload_(payload), rowBytes_(rowBytes) {}
    // The row is staged in the sink and written in place; the bytes after the payload are zeroed
    // as padding.
    void emit(const uint8_t* sourceRow, FileSink& sink) const override {
        uint8_t* out = sink.stage(rowBytes_);
        for (uint32_t i = 0; i < payload_; ++i) out[i] = table_[sourceRow[i]];
        std::memset(out + payload_, 0, rowBytes_ - payload_);
    }

private:
    std::array<uint8_t, 256> table_;
    uint32_t payload_;
    uint32_t rowBytes_;
};

// One colour channel of a true-colour pixel, scaled to 8 bits.
class Channel {
public:
    // shift_ is the position of the mask's lowest set bit. A channel wider than 16 bits drops its
    // low bits, so the level table never exceeds 65536 entries. For mask 0xf800, shift_ is 11 and
    // max_ is 31; value 16 maps to (16·255+15)/31 = 132, and 31 maps to 255. Mask 0 gives a single
    // entry of 0.
    explicit Channel(uint32_t mask) : shift_(mask ? std::countr_zero(mask) : 0) {
        const int bits = std::popcount(mask);
        const int dropped = bits > 16 ? bits - 16 : 0;
        shift_ += dropped;
        max_ = (uint32_t{1} << (bits - dropped)) - 1;
        levels_.resize(max_ + 1);
        for (uint32_t v = 0; v <= max_; ++v) levels_[v] = max_ ? static_cast<uint8_t>((v * 255 + max_ / 2) / max_) : 0;
    }
    uint8_t operator()(uint32_t pixel) const { return levels_[(pixel >> shift_) & max_]; }

private:
    int shift_;
    uint32_t max_ = 0;
    std::vector<uint8_t> levels_;
};

// With LsbFirst the bytes are read little-endian, otherwise big-endian: the bytes {0x12, 0x34}
// give 0x3412 or 0x1234.
template <unsigned Bytes, bool LsbFirst>
uint32_t readPixel(const uint8_t* p) {
    uint32_t value = 0;
    for (unsigned i = 0; i < Bytes; ++i) value |= uint32_t{p[i]} << (8 * (LsbFirst ? i : Bytes - 1 - i));
    return value;
}

// Pixels split by the visual's masks and written as blue, green, red (, 0).
// 16-bit pixels go through one table of all 65536 values.
class TrueColourRows final : public RowFormat {
public:
    TrueColourRows(const xcb_visualtype_t& visual, unsigned sourceBits, bool lsbFirst, const BmpLayout& layout)
        : red_(visual.red_mask),
          green_(visual.green_mask),
          blue_(visual.blue_mask),
          sourceBytes_(sourceBits / 8),
          lsbFirst_(lsbFirst),
          outBytes_(layout.workingDepth / 8),
          width_(layout.width),
          rowBytes_(layout.rowBytes) {
        // With 2-byte pixels every possible value is packed in advance, so emit does a single
        // lookup per pixel.
        if (sourceBytes_ == 2) {
            packed16_.resize(65536);
            for (uint32_t v = 0; v < 65536; ++v) packed16_[v] = pack(v);
        }
    }

    void emit(const uint8_t* sourceRow, FileSink& sink) const override {
        uint8_t* out = sink.stage(rowBytes_);
        uint8_t* end = out;
        // The key is source bytes × 2 plus 1 for LSB-first; for example, 2-byte LSB-first gives 5.
        // The default case covers 4-byte MSB-first.
        switch (sourceBytes_ * 2 + (lsbFirst_ ? 1 : 0)) {
        case 5: end = convert<2, true>(sourceRow, out); break;
        case 4: end = convert<2, false>(sourceRow, out); break;
        case 7: end = convert<3, true>(sourceRow, out); break;
        case 6: end = convert<3, false>(sourceRow, out); break;
        case 9: end = convert<4, true>(sourceRow, out); break;
        default: end = convert<4, false>(sourceRow, out); break;
        }
        // The bytes between the last pixel and rowBytes_ are zeroed as padding.
        std::memset(end, 0, rowBytes_ - static_cast<uint32_t>(end - out));
    }

private:
    uint32_t pack(uint32_t pixel) const {
        return uint32_t{blue_(pixel)} | uint32_t{green_(pixel)} << 8 | uint32_t{red_(pixel)} << 16;
    }

    template <unsigned Bytes, bool LsbFirst>
    uint8_t* convert(const uint8_t* source, uint8_t* out) const {
        // Output advances outBytes_ per pixel: 3 at a working depth of 24, and 4 at 32, where the
        // fourth byte is set to 0.
        for (uint32_t x = 0; x < width_; ++x, source += Bytes, out += outBytes_) {
            const uint32_t pixel = readPixel<Bytes, LsbFirst>(source);
            const uint32_t bgr = Bytes == 2 ? packed16_[pixel] : pack(pixel);
            out[0] = static_cast<uint8_t>(bgr);
            out[1] = static_cast<uint8_t>(bgr >> 8);
            out[2] = static_cast<uint8_t>(bgr >> 16);
            if (outBytes_ == 4) out[3] = 0;
        }
        return out;
    }

    Channel red_, green_, blue_;
    unsigned sourceBytes_;
    bool lsbFirst_;
    unsigned outBytes_;
    uint32_t width_;
    uint32_t rowBytes_;
    std::vector<uint32_t> packed16_;
};

// Maps each byte to its bit reverse, for example 0x01 to 0x80 and 0x03 to 0xC0, turning LSB-first
// 1-bit rows into BMP's MSB-first order.
std::array<uint8_t, 256> reversedBits() {
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (v & (1u << bit)) r |= 0x80u >> bit;
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}

// Swaps the two 4-bit pixels within each byte, for example 0x12 to 0x21.
std::array<uint8_t, 256> swappedNibbles() {
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>((v << 4 | v >> 4) & 0xff);
    return table;
}

// A null visual counts as indexed, so a 16-, 24- or 32-bit source without true-colour masks is
// refused.
bool isIndexed(const xcb_visualtype_t* visual) {
    return !visual || visual->_class == XCB_VISUAL_CLASS_STATIC_GRAY || visual->_class == XCB_VISUAL_CLASS_GRAY_SCALE ||
           visual->_class == XCB_VISUAL_CLASS_STATIC_COLOR || visual->_class == XCB_VISUAL_CLASS_PSEUDO_COLOR;
}

} // namespace

std::unique_ptr<RowFormat> rowFormatFor(const SourceFormat& source, const BmpLayout& layout) {
    // The payload is rounded up to whole bytes and computed in 64 bits so wide rows cannot
    // overflow. For example, 10 pixels at 1 bit give (10+7)/8 = 2 bytes.
    const auto payload = static_cast<uint32_t>((uint64_t{layout.width} * source.bitsPerPixel + 7) / 8);
    switch (source.bitsPerPixel) {
    case 1:
        if (source.lsbBitOrder) return std::make_unique<ByteMappedRows>(reversedBits(), payload, layout.rowBytes);
        return std::make_unique<VerbatimRows>(payload, layout.rowBytes);
    case 4:
        if (source.lsbByteOrder) return std::make_unique<ByteMappedRows>(swappedNibbles(), payload, layout.rowBytes);
        return std::make_unique<VerbatimRows>(payload, layout.rowBytes);
    case 8: return std::make_unique<VerbatimRows>(payload, layout.rowBytes);
    case 16:
    case 24:
    case 32: {
        const xcb_visualtype_t* visual = source.visual;
        if (isIndexed(visual)) break;
        // A row is copied verbatim only when it is already BMP's byte order at the working depth.
        // For example, a 32-bit LSB-first pixel with masks 0xff0000, 0xff00 and 0xff stores blue,
        // green, red, then a pad byte.
        const bool bmpOrder = source.lsbByteOrder && source.bitsPerPixel == layout.workingDepth &&
                              visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
        if (bmpOrder) return std::make_unique<VerbatimRows>(payload, layout.rowBytes);
        return std::make_unique<TrueColourRows>(*visual, source.bitsPerPixel, source.lsbByteOrder, layout);
    }
    default: break;
    }
    // Any other depth, or an indexed visual at 16 to 32 bits, has no converter.
    errno = EINVAL;
    return nullptr;
}

} // namespace kzlib

/*
 * Converts between stored text bytes and UTF-16LE. The forward direction decodes each well-formed
 * UTF-8 sequence into one or two little-endian units and turns every other byte into the unit
 * 0xDC00 + byte. The reverse direction rejoins surrogate pairs, turns units DC80..DCFF back into
 * single bytes and writes other units as UTF-8. IsUtf8 uses the same decoder.
 */
#include "platform/registry/utf16.h"

#include <cstdint>

namespace platform::registry::detail {

namespace {

// A byte below 0x80 always decodes, so escaped bytes land in DC80..DCFF. These are lone low
// surrogates, which DecodeUtf8 never yields from well-formed input, so the escapes stay
// unambiguous.
constexpr uint32_t kEscapeBase = 0xDC00; // + byte (0x80..0xFF)

// Decodes one well-formed UTF-8 sequence at text[i]; 0 when there is none.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        // Leads above F4 would encode values beyond U+10FFFF.
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as no sequence.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        // Every continuation byte must have the form 10xxxxxx.
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // minimum rejects overlongs: E0 80 80 decodes to 0, which is below 0x800.
    if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

// Writes the low byte first, as UTF-16LE requires.
void PutUnit(std::string& out, uint32_t unit) {
    out += char(unit & 0xFF);
    out += char(unit >> 8);
}

// Encodes any value without checking it, so lone surrogates get their three-byte form.
void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    // Each input byte yields at most two output bytes (a four-byte sequence gives two units), so
    // this is an upper bound.
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t length = DecodeUtf8(text, i, cp);
        if (length == 0) {
            // For example, byte 0xFF becomes unit 0xDCFF, written as FF DC.
            PutUnit(out, kEscapeBase + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // For example, 0x10437 becomes 0x0437 after the subtraction, giving high unit D801 and low
        // unit DC37.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            PutUnit(out, 0xD800 + (cp >> 10));
            PutUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            PutUnit(out, cp);
        }
        i += length;
    }
    return out;
}

std::optional<std::string> Utf16LeToUtf8(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto unit = [&](size_t k) {
        return uint32_t(static_cast<unsigned char>(bytes[2 * k])) |
               uint32_t(static_cast<unsigned char>(bytes[2 * k + 1])) << 8;
    };
    const size_t units = bytes.size() / 2;
    std::string out;
    out.reserve(units);
    for (size_t k = 0; k < units; ++k) {
        uint32_t u = unit(k);
        // The pair check comes first, so a high surrogate followed by an escape-range unit forms
        // one code point rather than an escape.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            out += char(u - kEscapeBase);
        } else {
            // Any other lone surrogate keeps its generalised UTF-8 form.
            PutUtf8(out, u);
        }
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t length = DecodeUtf8(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

} // namespace platform::registry::detail

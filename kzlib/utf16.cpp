/*
 * Converts a NUL-terminated UTF-16 text to UTF-8 one code point per loop step: a high surrogate
 * takes the next unit as its low half, a lone low surrogate fails, and each code point becomes one
 * to four bytes depending on its range.
 */
#include "kzlib/utf16.h"

#include <cerrno>

namespace kzlib {

bool utf16ToUtf8(const char16_t* text, std::string& utf8) {
    // The output is cleared first, so no earlier contents remain; on failure it keeps what was
    // converted before the bad unit.
    utf8.clear();
    if (!text) {
        errno = EINVAL;
        return false;
    }
    for (const char16_t* at = text; *at; ++at) {
        char32_t code = *at;
        if (code >= 0xD800 && code <= 0xDBFF) {
            // When the text ends right after a high half, at[1] is the terminator 0, which fails
            // the range check, so the read stays within the text.
            const char32_t low = at[1];
            if (low < 0xDC00 || low > 0xDFFF) {
                errno = EILSEQ;
                return false;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++at;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            errno = EILSEQ;
            return false;
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // 0x1F600 becomes F0 9F 98 80: 0xF0|0, 0x80|0x1F, 0x80|0x18, 0x80|0x00.
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

} // namespace kzlib

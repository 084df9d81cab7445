#pragma once

namespace qon::detail {

// Equality without regard to ASCII letter case, independent of the locale.
inline bool ascii_iequal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (unsigned(x - 'A') < 26u) x += 'a' - 'A';
        if (unsigned(y - 'A') < 26u) y += 'a' - 'A';
        if (x != y) return false;
        if (x == 0) return true;
    }
}

} // namespace qon::detail

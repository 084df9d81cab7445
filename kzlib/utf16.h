#pragma once

#include <string>

namespace kzlib {

// UTF-8 form of a NUL-terminated UTF-16 text. False (errno EILSEQ) for an
// unpaired surrogate, EINVAL for no text at all.
bool utf16ToUtf8(const char16_t* text, std::string& utf8);

} // namespace kzlib

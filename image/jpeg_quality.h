#pragma once
// JPEG quality bounds, for readers of requests that must not pull in Qt.

namespace glasspane::image {

inline constexpr int kMinJpegQuality = 1;
inline constexpr int kMaxJpegQuality = 100;
// The quality JPEG answers get when nobody asks for another.
inline constexpr int kDefaultJpegQuality = 75;

} // namespace glasspane::image

#pragma once
#include <QImage>

#include <string>
#include <vector>

namespace platform::image {

// A PNG encoder tuned for screen pictures: each row gets the "up" filter and
// zlib's run-length strategy, which keeps large flat areas cheap. Several times
// faster than a general encoder at its default level, at a similar size for
// desktop content.
bool EncodePng(const QImage& image, std::vector<unsigned char>& out);
bool WritePngFile(const QImage& image, int fd);

} // namespace platform::image

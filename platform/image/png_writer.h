#pragma once
#include <QImage>

#include <string>
#include <vector>

namespace platform::image {

// A PNG encoder tuned for screen pictures: every row gets the "up" filter and
// zlib's fastest level. On desktop content that is several times faster than
// adaptive filtering at the default level, at about the same size (measured:
// its run-length strategy and the "sub" filter were both slower or larger).
bool EncodePng(const QImage& image, std::vector<unsigned char>& out);
bool WritePngFile(const QImage& image, int fd);

} // namespace platform::image

// PNG for screen pictures. Measured on a 1920 x 1080 desktop-like screen
// (half a million colours): libdeflate at level 3 with the "up" filter on
// every row takes about as long as at level 1 and comes out 10 % smaller;
// Paeth rows are a few percent smaller again but cost more to filter than
// deflate saves. One call deflates the whole picture, so the filtered rows
// are kept in the workspace, and the output is reserved at its bound without
// being filled.
#include "image/pixel_rows.h"
#include "image/workspace.h"
#include "image/writers.h"

#include <libdeflate.h>

#include <cstring>
#include <utility>

namespace glasspane::image {

namespace {

constexpr int kDeflateLevel = 3;
constexpr uint8_t kUpFilter = 2;

void Chunk(ByteBuffer& out, const char type[4], const uint8_t* data, size_t size) {
    out.PutBe32(uint32_t(size));
    uint8_t* body = out.Extend(4 + size);
    std::memcpy(body, type, 4);
    if (size) std::memcpy(body + 4, data, size);
    out.PutBe32(uint32_t(libdeflate_crc32(0, body, 4 + size)));
}

// Every row "up"-filtered, its filter byte first; rowPair holds two rows.
void FilterRows(const QImage& image, size_t rowBytes, uint8_t* filtered, uint8_t* rowPair) {
    const bool grey = IsGrey(image);
    uint8_t* previous = rowPair;
    uint8_t* current = rowPair + rowBytes;
    std::memset(previous, 0, rowBytes);
    for (int y = 0; y < image.height(); ++y) {
        if (grey)
            std::memcpy(current, image.constScanLine(y), rowBytes);
        else
            RgbRow(image, y, current);
        uint8_t* out = filtered + size_t(y) * (rowBytes + 1);
        out[0] = kUpFilter;
        for (size_t i = 0; i < rowBytes; ++i) out[i + 1] = uint8_t(current[i] - previous[i]);
        std::swap(previous, current);
    }
}

// IHDR, IDAT and IEND: a PNG datastream without its signature.
bool AppendPngChunks(const QImage& image, ByteBuffer& out, Workspace& workspace) {
    if (image.isNull()) return false;
    const bool grey = IsGrey(image);
    const size_t rowBytes = size_t(image.width()) * (grey ? 1 : 3);
    const size_t filteredBytes = (rowBytes + 1) * size_t(image.height());

    uint8_t header[13];
    StoreBe32(header, uint32_t(image.width()));
    StoreBe32(header + 4, uint32_t(image.height()));
    header[8] = 8;               // bits per sample
    header[9] = grey ? 0 : 2;    // grey or truecolour
    header[10] = header[11] = header[12] = 0;
    Chunk(out, "IHDR", header, sizeof header);

    libdeflate_compressor* deflater = workspace.Deflater(kDeflateLevel);
    if (!deflater) return false;
    workspace.scratch.clear();
    uint8_t* filtered = workspace.scratch.Extend(filteredBytes + 2 * rowBytes);
    FilterRows(image, rowBytes, filtered, filtered + filteredBytes);

    const size_t bound = libdeflate_zlib_compress_bound(deflater, filteredBytes);
    if (bound > UINT32_MAX - 4) return false;
    const size_t chunkAt = out.size();
    uint8_t* chunk = out.Extend(8 + bound + 4);
    std::memcpy(chunk + 4, "IDAT", 4);
    const size_t packed = libdeflate_zlib_compress(deflater, filtered, filteredBytes, chunk + 8, bound);
    if (packed == 0) return false;
    StoreBe32(chunk, uint32_t(packed));
    StoreBe32(chunk + 8 + packed, uint32_t(libdeflate_crc32(0, chunk + 4, 4 + packed)));
    out.Truncate(chunkAt + 8 + packed + 4);
    Chunk(out, "IEND", nullptr, 0);
    return true;
}

} // namespace

bool WritePng(const QImage& image, ByteBuffer& out, Workspace& workspace) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.Append(signature, sizeof signature);
    return AppendPngChunks(image, out, workspace);
}

bool WriteMng(const QImage& image, ByteBuffer& out, Workspace& workspace) {
    static const uint8_t signature[8] = {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.Append(signature, sizeof signature);
    uint8_t header[28];
    StoreBe32(header, uint32_t(image.width()));
    StoreBe32(header + 4, uint32_t(image.height()));
    StoreBe32(header + 8, 1);    // ticks per second
    StoreBe32(header + 12, 1);   // layers
    StoreBe32(header + 16, 1);   // frames
    StoreBe32(header + 20, 0);   // play time
    StoreBe32(header + 24, 1);   // simplicity profile: no features beyond a single PNG
    Chunk(out, "MHDR", header, sizeof header);
    if (!AppendPngChunks(image, out, workspace)) return false;
    Chunk(out, "MEND", nullptr, 0);
    return true;
}

} // namespace glasspane::image

// PNG for screen pictures. The rows are "up"-filtered (measured on a
// 1920 x 1080 desktop-like screen of half a million colours: sub, average
// and adaptive filtering all deflate larger or slower, Paeth a little
// smaller at three times the filtering cost).
//
// A PNG holds one zlib stream. libdeflate (level 3) packs it best for its
// speed here but can only end a stream; Intel's ISA-L (igzip, level 1) is
// four times faster at a third more bytes and can stop at a byte boundary
// without ending it. So ISA-L packs the top half of the rows and libdeflate
// the rest: 9.5 ms instead of 14 for libdeflate alone, and 291 kB against
// 248 kB (scrot's PNG of the same screen: 302 kB). Neither library streams
// through a fixed buffer, so the filtered rows are kept in the workspace and
// the output is reserved at its bound without being filled.
#include "image/pixel_rows.h"
#include "image/workspace.h"
#include "image/writers.h"

#include <immintrin.h>
#include <libdeflate.h>
#include <isa-l/igzip_lib.h>

#include <cstring>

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

// Each byte minus the byte above it, four at a time without carries
// between them.
inline uint32_t BytewiseDifference(uint32_t a, uint32_t b) {
    constexpr uint32_t kHigh = 0x80808080u;
    return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// Colour rows: 32-bit pixels, each byte minus the byte above it (none above
// the first row), cut to R, G, B. Each pixel but a row's last is stored as
// four bytes whose last the next overwrites: no row writes beyond itself.
void FilterColourRow(const uint32_t* current, const uint32_t* above, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        // 0xXXRRGGBB becomes R, G, B in memory.
        const uint32_t d = above ? BytewiseDifference(current[x], above[x]) : current[x];
        const uint32_t rgb = __builtin_bswap32(d) >> 8;
        std::memcpy(out + 3 * size_t(x), &rgb, x + 1 < width ? 4 : 3); // little-endian: R, G, B first
    }
}

// The same, four pixels at a time: one subtraction and one shuffle to R, G,
// B for 16 bytes.
__attribute__((target("ssse3"))) void FilterColourRowSsse3(const uint32_t* current, const uint32_t* above, int width,
                                                           uint8_t* out) {
    const __m128i toRgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    // Each step stores 16 bytes of which the next uses the last 4: stop
    // while a whole step still fits in the row.
    for (; x + 5 < width; x += 4) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + x));
        if (above) d = _mm_sub_epi8(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t(x)), _mm_shuffle_epi8(d, toRgb));
    }
    FilterColourRow(current + x, above ? above + x : nullptr, width - x, out + 3 * size_t(x));
}

// Every row "up"-filtered, its filter byte first.
void FilterRows(const QImage& image, size_t rowBytes, uint8_t* filtered) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* out = filtered + size_t(y) * (rowBytes + 1);
        *out++ = kUpFilter;
        if (IsGrey(image)) {
            const uint8_t* current = image.constScanLine(y);
            if (y == 0) {
                std::memcpy(out, current, rowBytes);
                continue;
            }
            const uint8_t* above = image.constScanLine(y - 1);
            for (size_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(current[i] - above[i]);
            continue;
        }
        const uint32_t* current = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        const uint32_t* above = y ? reinterpret_cast<const uint32_t*>(image.constScanLine(y - 1)) : nullptr;
        if (ssse3)
            FilterColourRowSsse3(current, above, width, out);
        else
            FilterColourRow(current, above, width, out);
    }
}

constexpr int kIsalSharePercent = 50; // of the rows, from the top

// The zlib stream of the filtered rows, appended to out; its size, 0 on failure.
size_t CompressRows(const uint8_t* filtered, size_t filteredBytes, size_t stride, int rows, Workspace& workspace,
                    ByteBuffer& out) {
    libdeflate_compressor* deflater = workspace.Deflater(kDeflateLevel);
    isal_zstream* isal = workspace.FastDeflater();
    if (!deflater || !isal) return 0;
    const size_t topBytes = stride * size_t(rows * kIsalSharePercent / 100);
    const size_t restBytes = filteredBytes - topBytes;
    // ISA-L's bound: stored blocks at worst, with their headers.
    const size_t topBound = topBytes + topBytes / 16 + 1024;
    const size_t restBound = libdeflate_deflate_compress_bound(deflater, restBytes);
    const size_t at = out.size();
    uint8_t* stream = out.Extend(2 + topBound + restBound + 4);
    stream[0] = 0x78; // deflate with a 32 KiB window
    stream[1] = 0x01;
    isal->next_in = const_cast<uint8_t*>(filtered);
    isal->avail_in = uint32_t(topBytes);
    isal->next_out = stream + 2;
    isal->avail_out = uint32_t(topBound);
    if (isal_deflate(isal) != COMP_OK || isal->avail_in != 0) return 0;
    const size_t topPacked = isal->total_out;
    const size_t restPacked =
        libdeflate_deflate_compress(deflater, filtered + topBytes, restBytes, stream + 2 + topPacked, restBound);
    if (restPacked == 0) return 0;
    StoreBe32(stream + 2 + topPacked + restPacked, libdeflate_adler32(1, filtered, filteredBytes));
    const size_t total = 2 + topPacked + restPacked + 4;
    out.Truncate(at + total);
    return total;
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
    header[8] = 8;            // bits per sample
    header[9] = grey ? 0 : 2; // grey or truecolour
    header[10] = header[11] = header[12] = 0;
    Chunk(out, "IHDR", header, sizeof header);

    workspace.scratch.clear();
    uint8_t* filtered = workspace.scratch.Extend(filteredBytes);
    FilterRows(image, rowBytes, filtered);
    const size_t chunkAt = out.size();
    out.Extend(8);
    const size_t packed = CompressRows(filtered, filteredBytes, rowBytes + 1, image.height(), workspace, out);
    if (packed == 0 || packed > UINT32_MAX - 4) return false;
    uint8_t* chunk = out.data() + chunkAt;
    StoreBe32(chunk, uint32_t(packed));
    std::memcpy(chunk + 4, "IDAT", 4);
    out.PutBe32(uint32_t(libdeflate_crc32(0, chunk + 4, 4 + packed)));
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
    StoreBe32(header + 8, 1);  // ticks per second
    StoreBe32(header + 12, 1); // layers
    StoreBe32(header + 16, 1); // frames
    StoreBe32(header + 20, 0); // play time
    StoreBe32(header + 24, 1); // simplicity profile: no features beyond a single PNG
    Chunk(out, "MHDR", header, sizeof header);
    if (!AppendPngChunks(image, out, workspace)) return false;
    Chunk(out, "MEND", nullptr, 0);
    return true;
}

} // namespace glasspane::image

// PNG for screen pictures. Colour rows are Paeth-filtered: on a 1920 x 1080
// desktop-like screen it leaves Intel's ISA-L a tenth fewer bytes than the
// cheaper "up" filter and costs about 1.5 ms more, which the split below
// more than wins back. Grey rows are "up"-filtered.
//
// A PNG holds one zlib stream. libdeflate (level 3) packs it best for its
// speed here but can only end a stream; ISA-L (igzip, level 2) is three
// times faster at a fifth more bytes and can stop at a byte boundary
// without ending it. So ISA-L packs the top three quarters of the rows and
// libdeflate the rest: 290 kB in about 7.5 ms (scrot's PNG of the same
// screen: 302 kB), and 1.5-4 % below scrot's size with a photograph of
// 960 x 540 in a window, in about 13 ms. Level 1 was 0.7 ms quicker and
// larger than scrot's with some photographs. Neither library streams
// through a fixed buffer, so the filtered rows are kept in the workspace and
// the output is reserved at its bound without being filled.
#include "image/png_file.h"
#include "image/workspace.h"

#include <immintrin.h>
#include <libdeflate.h>
#include <isa-l/igzip_lib.h>

#include <cstdlib>
#include <cstring>

namespace glasspane::image {

namespace {

constexpr int kDeflateLevel = 3;
constexpr uint8_t kUpFilter = 2;
constexpr uint8_t kPaethFilter = 4;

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

// 0xXXRRGGBB stored as R, G, B. Each pixel but a row's last is stored as
// four bytes whose last the next overwrites: no row writes beyond itself.
inline void StoreRgb(uint32_t pixel, uint8_t* out, bool last) {
    const uint32_t rgb = __builtin_bswap32(pixel) >> 8;
    std::memcpy(out, &rgb, last ? 3 : 4); // little-endian: R, G, B first
}

// Grey rows: each byte minus the byte above it.
void FilterGreyRow(const uint8_t* current, const uint8_t* above, size_t bytes, uint8_t* out) {
    if (!above) {
        std::memcpy(out, current, bytes);
        return;
    }
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(current[i] - above[i]);
}

inline uint8_t PaethPredictor(int left, int up, int upLeft) {
    const int pa = std::abs(up - upLeft), pb = std::abs(left - upLeft), pc = std::abs(left + up - 2 * upLeft);
    return uint8_t(pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
}

// Colour rows of 32-bit pixels, Paeth-filtered byte by byte (nothing above
// the first row, nothing left of the first pixel), cut to R, G, B; from
// pixel `from` on.
void FilterColourRow(const uint32_t* current, const uint32_t* above, int from, int width, uint8_t* out) {
    for (int x = from; x < width; ++x) {
        const uint32_t left = x ? current[x - 1] : 0, up = above ? above[x] : 0;
        const uint32_t upLeft = x && above ? above[x - 1] : 0;
        uint32_t predicted = 0;
        for (int shift = 0; shift < 24; shift += 8)
            predicted |= uint32_t(PaethPredictor(int(left >> shift & 0xff), int(up >> shift & 0xff),
                                                 int(upLeft >> shift & 0xff)))
                         << shift;
        StoreRgb(BytewiseDifference(current[x], predicted), out + 3 * size_t(x), x + 1 == width);
    }
}

// Paeth predictors of 16 bytes at once, in bytes: with pa = |b - c| and
// pb = |a - c|, pc = |(b - c) + (a - c)| is pa + pb when both differences
// have the same sign and |pa - pb| otherwise. In the first case pc is at
// least pa and pb, so any value that large (255) compares the same.
__attribute__((target("ssse3"))) inline __m128i PaethPredictors(__m128i a, __m128i b, __m128i c) {
    auto absDiff = [](__m128i x, __m128i y) { return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)); };
    auto atMost = [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); };
    auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    const __m128i pa = absDiff(b, c), pb = absDiff(a, c);
    const __m128i sameSign =
        _mm_cmpeq_epi8(_mm_cmpeq_epi8(_mm_max_epu8(a, c), a), _mm_cmpeq_epi8(_mm_max_epu8(b, c), b));
    const __m128i pc = _mm_or_si128(sameSign, absDiff(pa, pb));
    return select(_mm_and_si128(atMost(pa, pb), atMost(pa, pc)), a, select(atMost(pb, pc), b, c));
}

// The same, four pixels at a time. Encoding knows every neighbour already,
// so the pixels of a step are independent; one shuffle cuts 16 bytes to R,
// G, B.
__attribute__((target("ssse3"))) void FilterColourRowSsse3(const uint32_t* current, const uint32_t* above, int width,
                                                           uint8_t* out) {
    const __m128i toRgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    FilterColourRow(current, above, 0, width < 1 ? width : 1, out);
    int x = 1;
    // Each step stores 16 bytes of which the next uses the last 4: stop
    // while a whole step still fits in the row.
    for (; x + 5 < width; x += 4) {
        const __m128i up = above ? load(above + x) : zero, upLeft = above ? load(above + x - 1) : zero;
        const __m128i predicted = PaethPredictors(load(current + x - 1), up, upLeft);
        const __m128i filtered = _mm_sub_epi8(load(current + x), predicted);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * size_t(x)), _mm_shuffle_epi8(filtered, toRgb));
    }
    FilterColourRow(current, above, x, width, out);
}

__attribute__((target("avx2"))) inline __m256i LoadPixels(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i AbsDiff(__m256i x, __m256i y) {
    return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}

__attribute__((target("avx2"))) inline __m256i AtMost(__m256i x, __m256i y) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

__attribute__((target("avx2"))) inline __m256i PaethPredictors(__m256i a, __m256i b, __m256i c) {
    const __m256i pa = AbsDiff(b, c), pb = AbsDiff(a, c);
    const __m256i sameSign =
        _mm256_cmpeq_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(a, c), a), _mm256_cmpeq_epi8(_mm256_max_epu8(b, c), b));
    const __m256i pc = _mm256_or_si256(sameSign, AbsDiff(pa, pb));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, AtMost(pb, pc)), a,
                              _mm256_and_si256(AtMost(pa, pb), AtMost(pa, pc)));
}

// Eight pixels at a time; the shuffle works within 128-bit halves, so each
// half yields the R, G, B of its four pixels.
__attribute__((target("avx2"))) void FilterColourRowAvx2(const uint32_t* current, const uint32_t* above, int width,
                                                         uint8_t* out) {
    const __m256i toRgb = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    FilterColourRow(current, above, 0, width < 1 ? width : 1, out);
    int x = 1;
    // The second half's 16-byte store ends 28 bytes after the step's start.
    for (; x + 9 < width; x += 8) {
        const __m256i up = above ? LoadPixels(above + x) : zero, upLeft = above ? LoadPixels(above + x - 1) : zero;
        const __m256i predicted = PaethPredictors(LoadPixels(current + x - 1), up, upLeft);
        const __m256i rgb = _mm256_shuffle_epi8(_mm256_sub_epi8(LoadPixels(current + x), predicted), toRgb);
        uint8_t* at = out + 3 * size_t(x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(rgb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm256_extracti128_si256(rgb, 1));
    }
    FilterColourRow(current, above, x, width, out);
}

// Every row filtered, its filter byte first: colour rows with Paeth, which
// leaves the fast deflater far less to do than "up" (a third fewer bytes
// from it on a desktop), grey rows with "up".
void FilterRows(const PixelView& image, size_t rowBytes, uint8_t* filtered) {
    static const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    const int width = image.width;
    for (int y = 0; y < image.height; ++y) {
        uint8_t* out = filtered + size_t(y) * (rowBytes + 1);
        if (image.grey) {
            *out++ = kUpFilter;
            FilterGreyRow(image.Row(y), y ? image.Row(y - 1) : nullptr, rowBytes, out);
            continue;
        }
        *out++ = kPaethFilter;
        const uint32_t* current = reinterpret_cast<const uint32_t*>(image.Row(y));
        const uint32_t* above = y ? reinterpret_cast<const uint32_t*>(image.Row(y - 1)) : nullptr;
        if (avx2)
            FilterColourRowAvx2(current, above, width, out);
        else if (ssse3)
            FilterColourRowSsse3(current, above, width, out);
        else
            FilterColourRow(current, above, 0, width, out);
    }
}

constexpr int kIsalSharePercent = 75; // of the rows, from the top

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
bool AppendPngChunks(const PixelView& image, ByteBuffer& out, Workspace& workspace) {
    if (image.IsNull()) return false;
    const bool grey = image.grey;
    const size_t rowBytes = size_t(image.width) * (grey ? 1 : 3);
    const size_t filteredBytes = (rowBytes + 1) * size_t(image.height);

    uint8_t header[13];
    StoreBe32(header, uint32_t(image.width));
    StoreBe32(header + 4, uint32_t(image.height));
    header[8] = 8;            // bits per sample
    header[9] = grey ? 0 : 2; // grey or truecolour
    header[10] = header[11] = header[12] = 0;
    Chunk(out, "IHDR", header, sizeof header);

    workspace.scratch.clear();
    uint8_t* filtered = workspace.scratch.Extend(filteredBytes);
    FilterRows(image, rowBytes, filtered);
    const size_t chunkAt = out.size();
    out.Extend(8);
    const size_t packed = CompressRows(filtered, filteredBytes, rowBytes + 1, image.height, workspace, out);
    if (packed == 0 || packed > UINT32_MAX - 4) return false;
    uint8_t* chunk = out.data() + chunkAt;
    StoreBe32(chunk, uint32_t(packed));
    std::memcpy(chunk + 4, "IDAT", 4);
    out.PutBe32(uint32_t(libdeflate_crc32(0, chunk + 4, 4 + packed)));
    Chunk(out, "IEND", nullptr, 0);
    return true;
}

} // namespace

bool WritePng(const PixelView& image, ByteBuffer& out, Workspace& workspace) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.Append(signature, sizeof signature);
    return AppendPngChunks(image, out, workspace);
}

bool WriteMng(const PixelView& image, ByteBuffer& out, Workspace& workspace) {
    static const uint8_t signature[8] = {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.Append(signature, sizeof signature);
    uint8_t header[28];
    StoreBe32(header, uint32_t(image.width));
    StoreBe32(header + 4, uint32_t(image.height));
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

// PNG for screen pictures. Measured on a 1920 x 1080 desktop-like screen
// (half a million colours): libdeflate at level 3 with the "up" filter on
// every row takes about as long as at level 1 and comes out 10 % smaller;
// Paeth rows are a few percent smaller again but cost more to filter than
// deflate saves. libdeflate deflates the whole picture in one call, so the
// filtered rows are kept in the workspace, and the output is reserved at its
// bound without being filled.
//
// A PNG holds one zlib stream, and libdeflate can only end its data with a
// final block; zlib can stop at a byte boundary without one. So when a
// processor is idle, a helper thread filters the top rows and zlib deflates
// them (at its level 2, which takes 1.7 times libdeflate's time), while this
// thread does the rest with libdeflate: the parts take about equally long
// and the picture is done in 60 % of the time, a few percent larger. When
// every processor is busy with pictures, splitting would only cost more.
#include "image/pixel_rows.h"
#include "image/workspace.h"
#include "image/writers.h"

#include <libdeflate.h>
#include <zlib.h>

#include <immintrin.h>

#include <atomic>
#include <cstring>
#include <thread>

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
// four bytes whose last the next overwrites: no row writes beyond itself, so
// two threads can each filter a part.
void FilterColourRow(const uint32_t* current, const uint32_t* above, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        // 0xXXRRGGBB becomes R, G, B in memory.
        const uint32_t d = above ? BytewiseDifference(current[x], above[x]) : current[x];
        const uint32_t rgb = __builtin_bswap32(d) >> 8;
        std::memcpy(out + 3 * size_t(x), &rgb, x + 1 < width ? 4 : 3);  // little-endian: R, G, B first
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

// Every row from `from` to `to` "up"-filtered, its filter byte first.
void FilterRows(const QImage& image, int from, int to, size_t rowBytes, uint8_t* filtered) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    const int width = image.width();
    for (int y = from; y < to; ++y) {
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

constexpr int kZlibLevel = 2;
constexpr int kZlibShareInPercent = 37;   // of the rows, for equal times
constexpr int kFewestRowsToSplit = 64;
std::atomic<unsigned> encodesRunning{0};

// Counts this encode among those running; tells whether a processor is left for a helper.
class RunningEncode {
public:
    RunningEncode() : count_(++encodesRunning) {}
    ~RunningEncode() { --encodesRunning; }
    RunningEncode(const RunningEncode&) = delete;
    RunningEncode& operator=(const RunningEncode&) = delete;
    bool ProcessorToSpare() const {
        const unsigned processors = std::thread::hardware_concurrency();
        return processors >= 2 && count_ <= processors / 2;
    }

private:
    unsigned count_;
};

// The top rows as raw deflate data that ends at a byte boundary without a
// final block, into workspace.aside; false when zlib fails.
// Room for zlib's raw data of `size` bytes ended by a flush.
size_t TopBound(size_t size) {
    return size_t(compressBound(uLong(size))) + 16;
}

bool DeflateTop(Workspace& workspace, const uint8_t* data, size_t size, uint32_t& adler) {
    z_stream* z = workspace.RawDeflateStream(kZlibLevel);
    if (!z) return false;
    workspace.aside.clear();
    const size_t bound = TopBound(size);
    z->next_in = const_cast<Bytef*>(data);
    z->avail_in = uInt(size);
    z->next_out = workspace.aside.Extend(bound);
    z->avail_out = uInt(bound);
    if (deflate(z, Z_SYNC_FLUSH) != Z_OK || z->avail_in != 0) return false;
    workspace.aside.Truncate(bound - z->avail_out);
    adler = libdeflate_adler32(1, data, size);
    return true;
}

// The zlib stream of the filtered rows at `at` in out: libdeflate alone, or
// zlib's top part from the helper thread followed by libdeflate's rest.
// Returns its size, 0 on failure.
size_t CompressRows(const QImage& image, size_t rowBytes, uint8_t* filtered, Workspace& workspace, ByteBuffer& out,
                    size_t at) {
    libdeflate_compressor* deflater = workspace.Deflater(kDeflateLevel);
    if (!deflater) return 0;
    const size_t stride = rowBytes + 1;
    const size_t filteredBytes = stride * size_t(image.height());
    const RunningEncode running;
    const int split = image.height() * kZlibShareInPercent / 100;
    bool topDone = false;
    uint32_t topAdler = 0;
    if (running.ProcessorToSpare() && image.height() >= kFewestRowsToSplit &&
        workspace.helper.Start([&] {
            FilterRows(image, 0, split, rowBytes, filtered);
            topDone = DeflateTop(workspace, filtered, stride * size_t(split), topAdler);
        })) {
        FilterRows(image, split, image.height(), rowBytes, filtered);
        const size_t topBytes = stride * size_t(split);
        const size_t restBytes = filteredBytes - topBytes;
        const size_t topBound = TopBound(topBytes);
        const size_t restBound = libdeflate_deflate_compress_bound(deflater, restBytes);
        out.Truncate(at);
        uint8_t* stream = out.Extend(2 + topBound + restBound + 4);
        uint8_t* restAt = stream + 2 + topBound;
        const size_t restPacked = libdeflate_deflate_compress(deflater, filtered + topBytes, restBytes, restAt, restBound);
        const uint32_t restAdler = libdeflate_adler32(1, filtered + topBytes, restBytes);
        workspace.helper.Wait();
        const size_t topPacked = workspace.aside.size();
        if (!topDone || restPacked == 0 || topPacked > topBound) return 0;
        // Header, zlib's part, libdeflate's part moved up to it, the checksum of all.
        stream[0] = 0x78;
        stream[1] = 0x01;
        std::memcpy(stream + 2, workspace.aside.data(), topPacked);
        std::memmove(stream + 2 + topPacked, restAt, restPacked);
        StoreBe32(stream + 2 + topPacked + restPacked, uint32_t(adler32_combine(topAdler, restAdler, z_off_t(restBytes))));
        const size_t total = 2 + topPacked + restPacked + 4;
        out.Truncate(at + total);
        return total;
    }
    FilterRows(image, 0, image.height(), rowBytes, filtered);
    const size_t bound = libdeflate_zlib_compress_bound(deflater, filteredBytes);
    out.Truncate(at);
    const size_t packed = libdeflate_zlib_compress(deflater, filtered, filteredBytes, out.Extend(bound), bound);
    out.Truncate(at + packed);
    return packed;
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

    workspace.scratch.clear();
    uint8_t* filtered = workspace.scratch.Extend(filteredBytes);
    const size_t chunkAt = out.size();
    out.Extend(8);
    const size_t packed = CompressRows(image, rowBytes, filtered, workspace, out, chunkAt + 8);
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

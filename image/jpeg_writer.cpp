// JPEG through libjpeg-turbo's libjpeg interface rather than TurboJPEG's:
// only there can the Huffman tables be made for the picture at hand (a
// second pass over the coefficients), which takes a tenth to a fifth off
// a screen's bytes for a few milliseconds (bench/stream measures both).
#include "image/jpeg_writer.h"
#include "image/pixel_rows.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, whose types it uses.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <vector>

namespace glasspane::image {

namespace {

// Output grows by this much whenever the library fills what it was given.
constexpr size_t kOutputStep = size_t(256) << 10;

struct Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf failed{};
    ByteBuffer* out = nullptr;
    size_t start = 0; // where this picture's bytes begin in out
    std::vector<JSAMPROW> rows;
    bool ready = false;

    Compressor() {
        info.err = jpeg_std_error(&errors);
        // The library's own reaction to an error is to end the process.
        errors.error_exit = [](j_common_ptr common) {
            std::longjmp(static_cast<Compressor*>(common->client_data)->failed, 1);
        };
        errors.output_message = [](j_common_ptr) {};
        info.client_data = this;
        // A failure while the library sets itself up (no memory) leaves it unusable.
        if (setjmp(failed) != 0) return;
        jpeg_create_compress(&info);
        destination.init_destination = [](j_compress_ptr c) { Self(c)->Grow(); };
        destination.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            // The whole buffer counts as written, as the interface says.
            Self(c)->Grow();
            return TRUE;
        };
        destination.term_destination = [](j_compress_ptr c) {
            Compressor* self = Self(c);
            self->out->Truncate(self->out->size() - self->destination.free_in_buffer);
        };
        info.dest = &destination;
        ready = true;
    }
    ~Compressor() {
        if (ready) jpeg_destroy_compress(&info);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    static Compressor* Self(j_compress_ptr c) { return static_cast<Compressor*>(c->client_data); }

    // A fresh stretch of output for the library; what it left unused of the
    // last one was taken back at its end.
    void Grow() {
        uint8_t* room = nullptr;
        try {
            room = out->Extend(kOutputStep);
        } catch (const std::bad_alloc&) {
        }
        // Out of the handler first: the error path leaves by longjmp.
        if (!room) ERREXIT(&info, JERR_OUT_OF_MEMORY);
        destination.next_output_byte = room;
        destination.free_in_buffer = kOutputStep;
    }
};

// One compressor per thread: its tables and work memory are set up once,
// and it must not serve two threads at once.
Compressor& ThreadCompressor() {
    thread_local Compressor compressor;
    return compressor;
}

// Kept apart from anything with a destructor: the library's errors come
// back here through longjmp.
bool Compress(Compressor& c, int quality) {
    if (setjmp(c.failed) != 0) {
        jpeg_abort_compress(&c.info);
        return false;
    }
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    // Defaults already give luminance 2 x 2 and chroma 1 x 1 samples (4:2:0).
    c.info.optimize_coding = TRUE;
    c.info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c.info, TRUE);
    jpeg_write_scanlines(&c.info, c.rows.data(), c.info.image_height);
    jpeg_finish_compress(&c.info);
    return true;
}

} // namespace

bool WriteJpeg(const QImage& image, int quality, ByteBuffer& out) {
    if (image.isNull()) return false;
    const bool grey = IsGrey(image);
    if (!grey && image.depth() != 32) return false;
    Compressor& c = ThreadCompressor();
    if (!c.ready) return false;
    c.info.image_width = JDIMENSION(image.width());
    c.info.image_height = JDIMENSION(image.height());
    c.info.input_components = grey ? 1 : 4;
    // A 32-bit QImage is B, G, R, X in memory on a little-endian machine:
    // the library converts straight from it, no pass of our own.
    c.info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    c.rows.resize(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) c.rows[size_t(y)] = const_cast<JSAMPROW>(image.constScanLine(y));
    c.out = &out;
    c.start = out.size();
    const bool written = Compress(c, std::clamp(quality, 1, 100));
    if (!written) out.Truncate(c.start);
    c.out = nullptr;
    return written;
}

} // namespace glasspane::image

// JPEG through libjpeg-turbo's libjpeg interface rather than TurboJPEG's,
// for two things only it allows:
// - Our own quantisation (jpeg_quantisation.cpp): steps that depend on
//   the frequency far less than the library's tables, made for
//   photographs seen from afar, and rounding with a dead zone. The library
//   quantises at step 1 and hands each row of blocks to us to quantise
//   to the file's steps.
// - Huffman tables made for the picture, which that quantisation needs: the
//   standard tables cost it a quarter more bytes on a photo. Making them is
//   a second pass over the picture's coefficients that more than doubles
//   the encoding time, so a thread makes them every kRefreshEvery pictures
//   (of one quality and kind) and codes the pictures between with them,
//   extended to every symbol: frames of a stream differ little. Tables
//   are made anew sooner when they grow old or a picture comes out larger.
#include "image/jpeg_writer.h"
#include "image/jpeg_huffman.h"
#include "image/jpeg_quantisation.h"
#include "image/pixel_rows.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, whose types it uses.
#include <jerror.h>
// The library's modules, for the one that transforms blocks.
#include <jpegint.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <new>
#include <optional>
#include <vector>

namespace glasspane::image {

namespace {

// Output grows by this much whenever the library fills what it was given.
constexpr size_t kOutputStep = size_t(256) << 10;

// Pictures coded with the Huffman tables made for an earlier one, at most.
constexpr int kRefreshEvery = 16;
// Tables older than this are made anew: pictures far apart may show
// anything (a desktop's tables cost a photo a third more bytes).
constexpr std::chrono::milliseconds kTablesLast{2000};
// A picture this much larger a pixel than the one the tables were made for
// shows something else: the next one makes new tables.
constexpr double kGrowthForNewTables = 1.05;

// Huffman tables made for a picture (luminance, then chrominance), kept
// complete for the next ones, and what they were made under.
struct HuffmanTables {
    JHUFF_TBL dc[2]{}, ac[2]{};
    int components = 0, quality = 0;
    int usesLeft = 0; // 0: make new ones with the next picture
    std::chrono::steady_clock::time_point made;
    double bytesPerPixel = 0; // of the picture they were made for
    unsigned lastUse = 0;
};

// A stream's frames for viewers asking different qualities are made one
// after another on one thread: each quality and kind of picture keeps its
// own tables, so that none throws out another's.
class HuffmanCache {
public:
    HuffmanTables& For(int components, int quality) {
        ++clock_;
        HuffmanTables* pick = &slots_[0];
        for (HuffmanTables& slot : slots_) {
            if (slot.components == components && slot.quality == quality) {
                pick = &slot;
                break;
            }
            if (slot.lastUse < pick->lastUse) pick = &slot;
        }
        if (pick->components != components || pick->quality != quality)
            *pick = {{}, {}, components, quality, 0, {}, 0, 0};
        pick->lastUse = clock_;
        return *pick;
    }

private:
    HuffmanTables slots_[4];
    unsigned clock_ = 0;
};

struct Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf failed{};
    ByteBuffer* out = nullptr;
    size_t start = 0; // where this picture's bytes begin in out
    std::vector<JSAMPROW> rows;
    HuffmanCache huffman;
    // The picture in hand: its quality, its kept tables, whether it makes new ones.
    int quality = 0;
    std::optional<JpegQuantisation> quantisation; // for that quality
    // The library's transform, which our quantisation follows.
    decltype(jpeg_forward_dct::forward_DCT) transform = nullptr;
    HuffmanTables* kept = nullptr;
    bool makeTables = false;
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
        } catch (const std::bad_alloc&) {}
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

void TransformAndQuantise(j_compress_ptr info, jpeg_component_info* component, JSAMPARRAY samples, JBLOCKROW blocks,
                          JDIMENSION startRow, JDIMENSION startColumn, JDIMENSION count) {
    Compressor* self = Compressor::Self(info);
    self->transform(info, component, samples, blocks, startRow, startColumn, count);
    static_assert(sizeof(JCOEF) == sizeof(int16_t) && sizeof(JBLOCK) == sizeof(JCOEF) * DCTSIZE2);
    self->quantisation->Quantise(reinterpret_cast<int16_t*>(blocks[0]), count);
}

// Step 1 everywhere, for the library to quantise with.
void SetUnitQuantisation(j_compress_ptr info) {
    unsigned ones[DCTSIZE2];
    for (unsigned& step : ones) step = 1;
    // Luminance and chrominance share one table.
    jpeg_add_quant_table(info, 0, ones, 100, TRUE);
    for (int i = 0; i < info->num_components; ++i) info->comp_info[i].quant_tbl_no = 0;
}

// The library has taken its divisors from the unit table as it started; the
// file is yet to be written and says the real steps, which the transform
// module, now in place, quantises to.
void QuantiseOurselves(Compressor& c) {
    std::copy_n(c.quantisation->Steps(), DCTSIZE2, c.info.quant_tbl_ptrs[0]->quantval);
    c.transform = c.info.fdct->forward_DCT;
    c.info.fdct->forward_DCT = TransformAndQuantise;
}

// The tables the last picture was coded with, kept complete.
void KeepHuffmanTables(const jpeg_compress_struct& info, HuffmanTables& kept) {
    const int tables = info.input_components == 1 ? 1 : 2;
    for (int t = 0; t < tables; ++t) {
        CompleteHuffmanTable(*info.dc_huff_tbl_ptrs[t], true, kept.dc[t]);
        CompleteHuffmanTable(*info.ac_huff_tbl_ptrs[t], false, kept.ac[t]);
    }
}

void UseKeptHuffmanTables(const HuffmanTables& kept, jpeg_compress_struct& info) {
    const int tables = info.input_components == 1 ? 1 : 2;
    for (int t = 0; t < tables; ++t) {
        *info.dc_huff_tbl_ptrs[t] = kept.dc[t];
        *info.ac_huff_tbl_ptrs[t] = kept.ac[t];
    }
}

// One picture, under the settings the compressor holds for it.
void Encode(Compressor& c) {
    jpeg_set_defaults(&c.info);
    SetUnitQuantisation(&c.info);
    // Defaults already give luminance 2 x 2 and chroma 1 x 1 samples (4:2:0).
    c.info.dct_method = JDCT_ISLOW;
    c.info.optimize_coding = c.makeTables ? TRUE : FALSE;
    if (!c.makeTables) UseKeptHuffmanTables(*c.kept, c.info);
    jpeg_start_compress(&c.info, TRUE);
    QuantiseOurselves(c);
    jpeg_write_scanlines(&c.info, c.rows.data(), c.info.image_height);
    jpeg_finish_compress(&c.info);
}

// The library's errors come back here through longjmp, so nothing with a
// destructor or a value that changes may live in this frame.
__attribute__((noinline)) bool Guarded(Compressor& c, void (*work)(Compressor&)) {
    if (setjmp(c.failed) != 0) {
        jpeg_abort_compress(&c.info);
        return false;
    }
    work(c);
    return true;
}

bool Compress(Compressor& c, int quality) {
    HuffmanTables& kept = c.huffman.For(c.info.input_components, quality);
    const auto now = std::chrono::steady_clock::now();
    if (c.quality != quality || !c.quantisation) c.quantisation.emplace(quality);
    c.quality = quality;
    c.kept = &kept;
    c.makeTables = kept.usesLeft == 0 || now - kept.made > kTablesLast;
    if (!Guarded(c, Encode)) {
        kept.usesLeft = 0;
        return false;
    }
    const double bytesPerPixel =
        double(c.out->size() - c.start) / (double(c.info.image_width) * double(c.info.image_height));
    if (c.makeTables) {
        KeepHuffmanTables(c.info, kept);
        kept.usesLeft = kRefreshEvery - 1;
        kept.made = now;
        kept.bytesPerPixel = bytesPerPixel;
    } else {
        --kept.usesLeft;
        if (bytesPerPixel > kGrowthForNewTables * kept.bytesPerPixel) kept.usesLeft = 0;
    }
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
    const bool written = Compress(c, std::clamp(quality, kMinJpegQuality, kMaxJpegQuality));
    if (!written) out.Truncate(c.start);
    c.out = nullptr;
    return written;
}

} // namespace glasspane::image

/*
 * Encodes a picture losslessly with OpenJPEG, as a JP2 file or a bare J2K codestream. Pixels are
 * copied into per-component planes of an opj_image_t, and the encoder parameters are set from the
 * image size. The output stream's write, skip and seek callbacks move a position within a Sink,
 * which places bytes into out after whatever it already held.
 */
#include "image/pixel_rows.h"
#include "image/writers.h"

#include <openjpeg.h>

#include <cstring>
#include <memory>
#include <vector>

namespace glasspane::image {

namespace {

struct ImageFreer {
    void operator()(opj_image_t* p) const noexcept { opj_image_destroy(p); }
};
struct CodecFreer {
    void operator()(opj_codec_t* p) const noexcept { opj_destroy_codec(p); }
};
struct StreamFreer {
    void operator()(opj_stream_t* p) const noexcept { opj_stream_destroy(p); }
};

// The codec writes forwards and seeks back to fill in box lengths.
struct Sink {
    // start is out's size when encoding began; position counts from there.
    ByteBuffer& out;
    size_t start;
    size_t position;
};

OPJ_SIZE_T Write(void* data, OPJ_SIZE_T bytes, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    // With start 100, position 20 and 8 bytes, end is 128: out grows only past its current size,
    // and earlier bytes are overwritten after a seek back.
    const size_t end = sink.start + sink.position + bytes;
    if (end > sink.out.size()) sink.out.Extend(end - sink.out.size());
    std::memcpy(sink.out.data() + sink.start + sink.position, data, bytes);
    sink.position += bytes;
    return bytes;
}

OPJ_OFF_T Skip(OPJ_OFF_T bytes, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    // A skip back past the sink's start is refused.
    if (bytes < 0 && size_t(-bytes) > sink.position) return -1;
    sink.position = size_t(OPJ_OFF_T(sink.position) + bytes);
    return bytes;
}

OPJ_BOOL Seek(OPJ_OFF_T to, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    // Seek offsets are taken relative to start, not to out's beginning.
    if (to < 0) return OPJ_FALSE;
    sink.position = size_t(to);
    return OPJ_TRUE;
}

} // namespace

bool WriteJpeg2000(const QImage& image, bool codestream, ByteBuffer& out) {
    if (image.isNull()) return false;
    const bool grey = IsGrey(image);
    const int components = grey ? 1 : 3;
    const OPJ_UINT32 width = OPJ_UINT32(image.width()), height = OPJ_UINT32(image.height());

    // All three parameter sets are filled even for grey, and opj_image_create is given the
    // component count.
    opj_image_cmptparm_t parameters[3];
    std::memset(parameters, 0, sizeof parameters);
    for (auto& p : parameters) {
        p.dx = p.dy = 1;
        p.w = width;
        p.h = height;
        p.prec = 8;
        p.sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageFreer> picture(
        opj_image_create(OPJ_UINT32(components), parameters, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!picture) return false;
    picture->x0 = picture->y0 = 0;
    picture->x1 = width;
    picture->y1 = height;
    std::vector<uint8_t> rgb(size_t(width) * 3);
    for (int y = 0; y < image.height(); ++y) {
        const size_t at = size_t(y) * width;
        if (grey) {
            const uint8_t* row = image.constScanLine(y);
            // Component planes hold one value per pixel, with row y starting at y * width.
            for (size_t x = 0; x < width; ++x) picture->comps[0].data[at + x] = row[x];
            continue;
        }
        RgbRow(image, y, rgb.data());
        for (size_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) picture->comps[c].data[at + x] = rgb[3 * x + size_t(c)];
    }

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    // Lossless (reversible wavelet, one layer at full rate), with as many
    // resolution levels as the smaller side allows, at most the default 6.
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 0;
    settings.cp_disto_alloc = 1;
    // The multiple-component transform applies only to three-component colour.
    settings.tcp_mct = grey ? 0 : 1;
    int levels = 1;
    while (levels < 6 && (std::min(width, height) >> levels) > 0) ++levels;
    settings.numresolution = levels;

    std::unique_ptr<opj_codec_t, CodecFreer> codec(opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec || !opj_setup_encoder(codec.get(), &settings, picture.get())) return false;
    // Output starts at out's current end, so anything already in out is kept.
    Sink sink{out, out.size(), 0};
    // OPJ_FALSE makes this an output stream, with a 64 KiB buffer.
    std::unique_ptr<opj_stream_t, StreamFreer> stream(opj_stream_create(1 << 16, OPJ_FALSE));
    if (!stream) return false;
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), Write);
    opj_stream_set_skip_function(stream.get(), Skip);
    opj_stream_set_seek_function(stream.get(), Seek);
    // The steps short-circuit: if one fails, the rest are skipped and false is returned.
    return opj_start_compress(codec.get(), picture.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
           opj_end_compress(codec.get(), stream.get());
}

} // namespace glasspane::image

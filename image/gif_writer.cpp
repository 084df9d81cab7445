/*
 * Writes a QImage as a single-frame GIF into out with giflib; EGifOpen sends every output byte
 * through AppendToBuffer. One index byte per pixel is built in workspace.scratch. Grey images
 * index an identity grey ramp. Images with at most 256 distinct colours use exactly those colours.
 * All others are quantised by GifQuantizeBuffer. The unique_ptr deleters close the file and free
 * the colour map on every early return.
 */
#include "image/pixel_rows.h"
#include "image/workspace.h"
#include "image/writers.h"

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace glasspane::image {

namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const noexcept { EGifCloseFile(gif, nullptr); }
};
struct MapFreer {
    void operator()(ColorMapObject* map) const noexcept { GifFreeMapObject(map); }
};

// Reports the whole length as written, since Append either stores all of it or throws.
int AppendToBuffer(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<ByteBuffer*>(gif->UserData)->Append(data, size_t(length));
    return length;
}

// The picture's own palette and indices when it has at most 256 colours.
bool ExactPalette(const QImage& image, std::vector<QRgb>& palette, uint8_t* indices) {
    // Open addressing over 1024 slots is plenty for 256 colours.
    constexpr size_t kSlots = 1024;
    // keys starts uninitialised; a slot value of -1 marks an empty entry, and only filled entries
    // have their key read.
    QRgb keys[kSlots];
    int16_t slot[kSlots];
    std::fill(std::begin(slot), std::end(slot), int16_t(-1));
    palette.clear();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked off, so one colour at two alpha values counts only once.
            const QRgb colour = row[x] & 0xffffffu;
            // QRgb arithmetic is 32-bit unsigned, so the product wraps, and shifting right by 22
            // leaves 10 bits: a slot from 0 to 1023.
            size_t at = (colour * 2654435761u) >> 22;
            while (slot[at] >= 0 && keys[at] != colour) at = (at + 1) % kSlots;
            if (slot[at] < 0) {
                // The 257th distinct colour ends the search. The indices written so far are then
                // all overwritten by the quantising path.
                if (palette.size() == 256) return false;
                keys[at] = colour;
                slot[at] = int16_t(palette.size());
                palette.push_back(colour);
            }
            *indices++ = uint8_t(slot[at]);
        }
    }
    return true;
}

} // namespace

bool WriteGif(const QImage& image, ByteBuffer& out, Workspace& workspace) {
    // GIF stores width and height in 16 bits.
    if (image.isNull() || image.width() > 0xffff || image.height() > 0xffff) return false;
    const size_t pixels = size_t(image.width()) * size_t(image.height());
    workspace.scratch.clear();
    // Extend leaves these bytes uninitialised; each of the three paths below writes every index.
    uint8_t* indices = workspace.scratch.Extend(pixels);
    GifColorType colours[256] = {};
    int colourCount = 256;
    std::vector<QRgb> exact;
    if (IsGrey(image)) {
        for (int i = 0; i < 256; ++i) colours[i] = GifColorType{GifByteType(i), GifByteType(i), GifByteType(i)};
        // A grey pixel's value is its own index into the ramp.
        for (int y = 0; y < image.height(); ++y)
            std::copy_n(image.constScanLine(y), image.width(), indices + size_t(y) * size_t(image.width()));
    } else if (ExactPalette(image, exact, indices)) {
        for (size_t i = 0; i < exact.size(); ++i)
            colours[i] =
                GifColorType{GifByteType(qRed(exact[i])), GifByteType(qGreen(exact[i])), GifByteType(qBlue(exact[i]))};
    } else {
        // Median cut over the whole picture.
        std::vector<GifByteType> planes(3 * pixels);
        GifByteType* red = planes.data();
        GifByteType* green = red + pixels;
        GifByteType* blue = green + pixels;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            const size_t at = size_t(y) * size_t(image.width());
            for (int x = 0; x < image.width(); ++x) {
                red[at + size_t(x)] = GifByteType(qRed(row[x]));
                green[at + size_t(x)] = GifByteType(qGreen(row[x]));
                blue[at + size_t(x)] = GifByteType(qBlue(row[x]));
            }
        }
        // colourCount goes in as the wanted size and comes back as the number of colours actually
        // used.
        if (GifQuantizeBuffer(unsigned(image.width()), unsigned(image.height()), &colourCount, red, green, blue,
                              indices, colours) != GIF_OK)
            return false;
    }
    // Unused entries stay black: the colour table of a GIF has 2^n entries.
    std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(256, colours));
    if (!map) return false;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, AppendToBuffer, &error));
    if (!gif) return false;
    EGifSetGifVersion(gif.get(), true);
    // 8 bits of colour resolution, background index 0 and the global map; the image descriptor
    // covers the whole picture, not interlaced, with no local map.
    if (EGifPutScreenDesc(gif.get(), image.width(), image.height(), 8, 0, map.get()) != GIF_OK ||
        EGifPutImageDesc(gif.get(), 0, 0, image.width(), image.height(), false, nullptr) != GIF_OK)
        return false;
    for (int y = 0; y < image.height(); ++y)
        if (EGifPutLine(gif.get(), indices + size_t(y) * size_t(image.width()), image.width()) != GIF_OK) return false;
    // The handle is released first because EGifCloseFile frees it; otherwise the deleter would
    // close it a second time.
    return EGifCloseFile(gif.release(), &error) == GIF_OK;
}

} // namespace glasspane::image

// The bitmap layer: a drawable's pixels, read from the server, as a BMP file.
#include "kzlib/bitmap_writer.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <vector>

#include "kzlib/bmp_layout.h"
#include "kzlib/descriptor.h"
#include "kzlib/file_sink.h"
#include "kzlib/guard.h"
#include "kzlib/row_format.h"
#include "kzlib/x11_wait.h"
#include "kzlib/xcb_reply.h"

namespace kzlib {
namespace {

// A visual with its colormap, or monochrome for 1-bit data; when neither is set, the depth can't
// be written.
struct BitmapColours {
    const xcb_visualtype_t* visual = nullptr;
    xcb_colormap_t colormap = XCB_NONE;
    bool monochrome = false;
};

// Pixels of the context's depth take its colours; 1-bit pixmaps are black and
// white; other depths need a true-colour visual of their own.
bool coloursFor(const kz_dc& dc, uint8_t depth, BitmapColours& colours) {
    if (depth == dc.depth) {
        colours.visual = dc.display->visual(dc.visual);
        colours.colormap = dc.colormap;
    } else if (depth == 1) {
        colours.monochrome = true;
    } else {
        // With no true-colour visual at this depth, the call fails with EINVAL.
        colours.visual = dc.display->trueColourVisual(dc.root, depth);
    }
    if (colours.monochrome || colours.visual) return true;
    errno = EINVAL;
    return false;
}

// The BMP palette is four bytes per entry (blue, green, red, reserved) and starts zeroed, so any
// entry not filled stays black. request sends the colour query, receive fills the table, and the
// destructor discards a reply that was never read.
class ColourTable {
public:
    ColourTable(Display& display, uint32_t entries)
        : display_(display), connection_(display.connection()), bytes_(4 * std::size_t{entries}) {}
    ColourTable(const ColourTable&) = delete;
    ColourTable& operator=(const ColourTable&) = delete;
    // A reply nobody waits for would stay queued in the connection.
    ~ColourTable() {
        if (pending_) xcb_discard_reply(connection_, cookie_.sequence);
    }

    // Sent together with the grab so that both see the same colormap.
    void request(const BitmapColours& colours) {
        if (bytes_.empty()) return;
        if (colours.monochrome) {
            const uint8_t white[3] = {0xff, 0xff, 0xff}; // entry 0 stays black
            // Entry 1 (bytes 4 to 6) becomes white, giving black for 0 and white for 1.
            std::copy(std::begin(white), std::end(white), bytes_.begin() + 4);
            return;
        }
        // Without a colormap the palette stays black.
        if (colours.colormap == XCB_NONE) return;
        const std::size_t available = colours.visual ? colours.visual->colormap_entries : 0;
        // Pixels 0 to n-1 are queried, where n is bounded by the table and by the visual's
        // colormap entries; e.g. 256 palette entries and a 64-entry visual ask for 64 and leave
        // the rest black.
        std::vector<uint32_t> pixels(std::min(bytes_.size() / 4, available));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i);
        cookie_ = xcb_query_colors(connection_, colours.colormap, static_cast<uint32_t>(pixels.size()), pixels.data());
        pending_ = !pixels.empty();
    }

    bool receive() {
        // Nothing pending (monochrome, no colormap, no palette) counts as success.
        if (!pending_) return true;
        // Cleared before the wait, so the destructor never discards a reply this call has already
        // consumed.
        pending_ = false;
        XcbPtr<xcb_query_colors_reply_t> reply;
        XcbPtr<xcb_generic_error_t> error;
        // false means the wait itself failed; true with no reply means an X error, which is mapped
        // to an errno.
        if (!awaitReply(display_, cookie_, reply, &error)) return false;
        if (!reply) {
            errno = errnoForXError(error.get());
            return false;
        }
        const xcb_rgb_t* rgb = xcb_query_colors_colors(reply.get());
        const std::size_t count = std::min<std::size_t>(xcb_query_colors_colors_length(reply.get()), bytes_.size() / 4);
        for (std::size_t i = 0; i < count; ++i) {
            // X colours have 16 bits per channel and the high byte gives the BMP value, e.g.
            // 0xffff gives 0xff.
            bytes_[4 * i + 0] = static_cast<uint8_t>(rgb[i].blue >> 8);
            bytes_[4 * i + 1] = static_cast<uint8_t>(rgb[i].green >> 8);
            bytes_[4 * i + 2] = static_cast<uint8_t>(rgb[i].red >> 8);
        }
        return true;
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    Display& display_;
    xcb_connection_t* connection_;
    std::vector<uint8_t> bytes_;
    xcb_query_colors_cookie_t cookie_{};
    bool pending_ = false;
};

} // namespace

// Reads a rectangle of a drawable and writes it as a BMP, either to a descriptor or to memory that
// the destination reserves. The pixel and colour requests go out together under the display's grab
// lock, and nothing is reserved or written until both replies have arrived.
bool writeArea(const kz_dc& dc, const Area& area, const Destination& to) {
    if (!to.usable()) {
        errno = EBADF;
        return false;
    }
    Display& display = *dc.display;
    display.dropQueuedEvents();
    // The pixmap format supplies bits per pixel and the scanline pad; a depth the server doesn't
    // list fails with EINVAL.
    const xcb_format_t* format = display.pixmapFormat(area.depth);
    BitmapColours colours;
    BmpLayout layout;
    if (!format) {
        errno = EINVAL;
        return false;
    }
    if (!coloursFor(dc, area.depth, colours) || !planBmp(area.width, area.height, format->bits_per_pixel, layout))
        return false;
    // Memory destinations get rows top-down and files get them bottom-up; the row loops below
    // follow the same flag.
    layout.topDown = to.inMemory();
    const SourceFormat source{format->bits_per_pixel, display.imageLsbFirst(), display.bitmapLsbFirst(),
                              colours.visual};
    const std::unique_ptr<RowFormat> rows = rowFormatFor(source, layout);
    if (!rows) return false;
    const std::size_t padBits = format->scanline_pad;
    // Server rows are padded to scanline_pad bits; e.g. width 3 at 24 bpp with a 32-bit pad is 72
    // bits, rounded up to 96, a 12-byte stride.
    const std::size_t stride =
        (std::size_t{layout.width} * format->bits_per_pixel + padBits - 1) / padBits * padBits / 8;

    // Held for the rest of the call, so the grabber, its reply buffer and the staging buffer serve
    // one picture at a time.
    std::lock_guard lock(display.grabLock());
    ImageGrabber& grabber = display.grabber();
    // The fallback's reply holds a whole picture; it goes when this call ends,
    // and so does a segment larger than a picture of the whole screen.
    const xcb_screen_t& screen = display.defaultScreen();
    struct ReleaseReply {
        ImageGrabber& grabber;
        std::size_t keepBytes;
        ~ReleaseReply() { grabber.release(keepBytes); }
    } releaseReply{grabber, std::size_t{screen.width_in_pixels} * screen.height_in_pixels * 4};
    const ImageGrabber::Pending grab =
        grabber.send(area.drawable, area.x, area.y, area.width, area.height, stride * layout.height);
    ColourTable table(display, layout.colourCount);
    // The colour query follows the grab request before either reply is read, and the headers are
    // built while the server works.
    table.request(colours);
    const auto headers = bmpHeaders(layout);
    const std::span<const uint8_t> pixels = grabber.receive(grab);
    // Either failure ends the call before anything is reserved or written.
    if (pixels.empty() || !table.receive()) return false;

    uint8_t* memory = nullptr;
    // The memory buffer is sized for the whole file up front; a null from reserve becomes ENOMEM.
    if (to.inMemory() && !(memory = static_cast<uint8_t*>(to.reserve(to.context, layout.fileSize())))) {
        errno = ENOMEM;
        return false;
    }
    FileSink sink =
        to.inMemory() ? FileSink(memory, layout.fileSize(), display.staging()) : FileSink(to.fd, display.staging());
    sink.add(headers.data(), headers.size());
    sink.add(table.bytes().data(), table.bytes().size());
    if (layout.topDown) {
        for (uint32_t row = 0; row < layout.height; ++row) rows->emit(pixels.data() + row * stride, sink);
    } else {
        // row-- > 0 visits height-1 down to 0 without wrapping the unsigned counter; with height 0
        // the body never runs.
        for (uint32_t row = layout.height; row-- > 0;) rows->emit(pixels.data() + row * stride, sink);
    }
    // Whatever imageSize holds beyond height rows of rowBytes is written as zeros.
    sink.addZeros(layout.imageSize - std::size_t{layout.rowBytes} * layout.height);
    // The result rests on the final flush, so a failed write is reported here.
    return sink.flush();
}

bool writeBitmap(kz_dc* dc, kz_bitmap bitmap, const Destination& to) {
    // A null context, no bitmap or an unusable destination each fail with EBADF before any request
    // is sent.
    if (!to.usable() || !dc || bitmap == XCB_NONE) {
        errno = EBADF;
        return false;
    }
    xcb_connection_t* connection = dc->display->connection();
    XcbPtr<xcb_get_geometry_reply_t> geometry;
    XcbPtr<xcb_generic_error_t> geometryError;
    // The drawable's geometry gives the whole area and its depth, with the origin at 0,0.
    if (!awaitReply(*dc->display, xcb_get_geometry(connection, bitmap), geometry, &geometryError)) return false;
    if (!geometry) {
        errno = errnoForXError(geometryError.get());
        return false;
    }
    return writeArea(*dc, Area{bitmap, 0, 0, geometry->width, geometry->height, geometry->depth}, to);
}

} // namespace kzlib

// C entry point that writes the bitmap to a descriptor: 1 on success, 0 on failure.
extern "C" int CreateBMPFileFromDCEx(kz_dc* dc, kz_bitmap bitmap, int fd) {
    return kzlib::guarded(0,
                          [&] { return kzlib::writeBitmap(dc, bitmap, kzlib::Destination::descriptor(fd)) ? 1 : 0; });
}

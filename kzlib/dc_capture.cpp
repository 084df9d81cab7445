// The device-context layer: a rectangle of a context copied into a pixmap of
// its own, which the bitmap layer then writes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "kzlib/bitmap_writer.h"
#include "kzlib/dc_capture.h"
#include "kzlib/device_context.h"
#include "kzlib/guard.h"
#include "kzlib/x11_wait.h"
#include "kzlib/xcb_reply.h"

namespace kzlib {
namespace {

// Server-side resources of one copy, freed when the copy is done.
class Pixmap final {
public:
    Pixmap(xcb_connection_t* connection, uint8_t depth, xcb_drawable_t like, uint16_t width, uint16_t height)
        : connection_(connection), id_(xcb_generate_id(connection)) {
        created_ = xcb_create_pixmap_checked(connection, depth, id_, like, width, height);
    }
    Pixmap(const Pixmap&) = delete;
    Pixmap& operator=(const Pixmap&) = delete;
    ~Pixmap() { xcb_free_pixmap(connection_, id_); }
    xcb_pixmap_t id() const { return id_; }
    xcb_void_cookie_t created() const { return created_; }

private:
    xcb_connection_t* connection_;
    xcb_pixmap_t id_;
    xcb_void_cookie_t created_;
};

class CopyGC final {
public:
    CopyGC(xcb_connection_t* connection, xcb_drawable_t drawable, uint32_t background)
        : connection_(connection), id_(xcb_generate_id(connection)) {
        // Children are part of what is shown; without IncludeInferiors they come out as holes.
        const uint32_t values[] = {background, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
        created_ = xcb_create_gc_checked(connection, id_, drawable,
                                         XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    }
    CopyGC(const CopyGC&) = delete;
    CopyGC& operator=(const CopyGC&) = delete;
    ~CopyGC() { xcb_free_gc(connection_, id_); }
    xcb_gcontext_t id() const { return id_; }
    xcb_void_cookie_t created() const { return created_; }

private:
    xcb_connection_t* connection_;
    xcb_gcontext_t id_;
    xcb_void_cookie_t created_;
};

struct Span {
    int64_t begin;
    int64_t end;
    bool empty() const { return end <= begin; }
};

// The part of [start, start + length) inside [0, limit), clipped to what X coordinates can name.
Span inside(int32_t start, int32_t length, uint16_t limit) {
    const int64_t last = std::min<int64_t>(limit, std::numeric_limits<int16_t>::max());
    return {std::max<int64_t>(start, 0), std::min<int64_t>(int64_t{start} + length, last)};
}

uint32_t blackPixel(const kz_dc& dc) {
    const xcb_screen_t* screen = dc.display->screenOfRoot(dc.root);
    return screen && screen->root_depth == dc.depth ? screen->black_pixel : 0;
}

bool checkAll(Display& display, std::initializer_list<xcb_void_cookie_t> cookies) {
    // Once the server has handled them all, each check only looks at what came.
    if (!awaitAll(display)) return false;
    xcb_connection_t* connection = display.connection();
    bool ok = true;
    for (const xcb_void_cookie_t cookie : cookies) {
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
        if (error && ok) {
            errno = errnoForXError(error.get());
            ok = false;
        }
    }
    return ok;
}

} // namespace

int saveRectangle(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height, const Destination& to) {
    if (!dc) {
        errno = EBADF;
        return 0;
    }
    if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX) {
        errno = EINVAL;
        return 0;
    }
    xcb_connection_t* connection = dc->display->connection();
    dc->display->dropQueuedEvents();
    const auto w = static_cast<uint16_t>(width);
    const auto h = static_cast<uint16_t>(height);
    const Span across = inside(x, width, dc->width);
    const Span down = inside(y, height, dc->height);
    const bool whole = !across.empty() && !down.empty() && across.begin == x && down.begin == y &&
                       across.end == int64_t{x} + width && down.end == int64_t{y} + height;
    // The screen shows everything it holds: its pixels can be read where they
    // are, without a copy of the picture in a pixmap first.
    if (whole && dc->fullyReadable)
        return writeArea(*dc, Area{dc->drawable, static_cast<int16_t>(x), static_cast<int16_t>(y), w, h, dc->depth}, to)
                   ? 1
                   : 0;
    const Pixmap pixmap(connection, dc->depth, dc->drawable, w, h);
    const CopyGC gc(connection, pixmap.id(), blackPixel(*dc));
    // What is not copied (off the drawable, or hidden behind other windows) would
    // otherwise show whatever the server's memory held before.
    const xcb_rectangle_t all{0, 0, w, h};
    xcb_poly_fill_rectangle(connection, pixmap.id(), gc.id(), 1, &all);
    xcb_void_cookie_t copied{};
    if (!across.empty() && !down.empty()) {
        copied = xcb_copy_area_checked(connection, dc->drawable, pixmap.id(), gc.id(),
                                       static_cast<int16_t>(across.begin), static_cast<int16_t>(down.begin),
                                       static_cast<int16_t>(across.begin - x), static_cast<int16_t>(down.begin - y),
                                       static_cast<uint16_t>(across.end - across.begin),
                                       static_cast<uint16_t>(down.end - down.begin));
    } else {
        copied = xcb_no_operation_checked(connection);
    }
    if (!checkAll(*dc->display, {pixmap.created(), gc.created(), copied})) return 0;
    kz_dc memory{dc->display, pixmap.id(), dc->root, dc->depth, dc->visual, dc->colormap, w, h, true};
    return writeBitmap(&memory, pixmap.id(), to) ? 1 : 0;
}

} // namespace kzlib

extern "C" int SaveDIBFromDCToBMPFileEx(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height, int fd) {
    return kzlib::guarded(0, [&] {
        const kzlib::Destination to = kzlib::Destination::descriptor(fd);
        if (!to.usable()) {
            errno = EBADF;
            return 0;
        }
        return kzlib::saveRectangle(dc, x, y, width, height, to);
    });
}

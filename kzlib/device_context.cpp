/*
 * Creates the device contexts that kzGetDC hands out and kzReleaseDC frees. A window id of 0, or
 * the root window itself, gives a context on the whole screen, which is refused on a rootless
 * XWayland. Any other window is queried for its geometry and attributes and gets a context of its
 * own. Each context holds a share of the Display, which keeps the Display alive as long as the
 * context exists.
 */
#include "kzlib/device_context.h"

#include <cerrno>

#include "kzlib/capture_failure.h"
#include "kzlib/guard.h"
#include "kzlib/x11_wait.h"
#include "kzlib/xcb_reply.h"

namespace kzlib {
namespace {

kz_dc* screenDC(std::shared_ptr<Display> display) {
    const std::optional<bool> rootless = display->rootlessXWayland();
    // When it is unknown whether the display is rootless, no context is made.
    if (!rootless) return nullptr;
    if (*rootless) {
        // Copying its root would hand back a black picture as if it were the screen.
        fail(ENOTSUP,
             "the X display is a rootless XWayland, whose root window shows nothing of the screen; "
             "capture through the compositor instead (CaptureSource screencopy or portal)");
        return nullptr;
    }
    const xcb_screen_t& screen = display->defaultScreen();
    // The final true marks the screen as fully readable, which lets saveRectangle read it in
    // place.
    return new kz_dc{std::move(display),
                     screen.root,
                     screen.root,
                     screen.root_depth,
                     screen.root_visual,
                     screen.default_colormap,
                     screen.width_in_pixels,
                     screen.height_in_pixels,
                     true};
}

kz_dc* windowDC(std::shared_ptr<Display> display, xcb_window_t window) {
    xcb_connection_t* connection = display->connection();
    const auto geometryCookie = xcb_get_geometry(connection, window);
    // Both requests are sent before either reply is awaited, so the two answers cost one round
    // trip.
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    XcbPtr<xcb_get_geometry_reply_t> geometry;
    XcbPtr<xcb_generic_error_t> geometryError;
    XcbPtr<xcb_get_window_attributes_reply_t> attributes;
    XcbPtr<xcb_generic_error_t> attributesError;
    if (!awaitReply(*display, geometryCookie, geometry, &geometryError) ||
        !awaitReply(*display, attributesCookie, attributes, &attributesError))
        return nullptr;
    if (!geometry || !attributes) {
        // Without a reply, errno comes from the geometry error when there is one, and otherwise
        // from the attributes error.
        errno = errnoForXError(geometryError ? geometryError.get() : attributesError.get());
        return nullptr;
    }
    if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY || geometry->depth == 0) {
        errno = EINVAL; // nothing to read from an input-only window
        return nullptr;
    }
    xcb_colormap_t colormap = attributes->colormap;
    const xcb_screen_t* screen = display->screenOfRoot(geometry->root);
    // A window with no colormap of its own borrows the screen's default only when its depth
    // matches the root's; other depths keep none.
    if (colormap == XCB_NONE && screen && screen->root_depth == geometry->depth) colormap = screen->default_colormap;
    const bool isRoot = window == geometry->root;
    if (isRoot) return screenDC(std::move(display));
    // isRoot is false here because the root returned above, so saveRectangle always copies window
    // contexts through a pixmap.
    return new kz_dc{std::move(display), window,          geometry->root,   geometry->depth, attributes->visual,
                     colormap,           geometry->width, geometry->height, isRoot};
}

} // namespace
} // namespace kzlib

extern "C" kz_dc* kzGetDC(kz_window window) {
    return kzlib::guarded(static_cast<kz_dc*>(nullptr), [&]() -> kz_dc* {
        std::shared_ptr<kzlib::Display> display = kzlib::Display::acquire();
        if (!display) return nullptr;
        return window == 0 ? kzlib::screenDC(std::move(display)) : kzlib::windowDC(std::move(display), window);
    });
}

extern "C" void kzReleaseDC(kz_dc* dc) { delete dc; }

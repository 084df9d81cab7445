// Reads a drawable's pixels (ZPixmap) through MIT-SHM when the server offers
// it, with plain GetImage as the fallback for good once SHM fails. Nothing
// waits for the server until the first grab's reply: the extension query
// goes out at connection time, the segment travels with the grab.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "kzlib/shm_segment.h"
#include "kzlib/xcb_reply.h"

namespace kzlib {

class Display;

class ImageGrabber final {
public:
    // Waits on the display's server end at the capture's deadline.
    explicit ImageGrabber(Display& display);

    // A request on its way; send() and receive() are split so that other
    // requests can travel in the same round trip.
    struct Pending {
        xcb_drawable_t drawable = 0;
        int16_t x = 0, y = 0;
        uint16_t width = 0, height = 0;
        std::size_t bytes = 0;
        bool viaShm = false;
        unsigned int sequence = 0;
        // Set when the segment was attached together with this grab.
        bool attaching = false;
        xcb_void_cookie_t attached{};
    };

    // `bytes` is the size of the ZPixmap image of the rectangle.
    Pending send(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height, std::size_t bytes);
    // The pixels stay valid until the next send() or release(). Empty with errno set on failure.
    std::span<const uint8_t> receive(const Pending& pending);
    // Drops the fallback reply. The SHM segment stays for the next grab unless
    // it is larger than `keepBytes`: one outsized capture must not pin its
    // memory for the rest of the process.
    void release(std::size_t keepBytes);

private:
    bool ensureSegment(Pending& pending);
    void sendPlain(Pending& pending);
    std::span<const uint8_t> receivePlain(const Pending& pending);

    enum class Shm { Unknown, Usable, Unusable };

    Display& display_;
    xcb_connection_t* connection_;
    Shm shm_;
    ShmSegment segment_;
    XcbPtr<xcb_get_image_reply_t> reply_;
};

} // namespace kzlib

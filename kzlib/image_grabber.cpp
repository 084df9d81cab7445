/*
 * Grabs a rectangle of a drawable in two steps. send() issues an MIT-SHM GetImage into a shared
 * segment when SHM is usable, else a plain GetImage, and receive() waits for the reply and returns
 * a view of the pixels. SHM starts Unknown on a local socket and is settled by the prefetched
 * extension answer on the first grab. A refused segment attach switches to Unusable for good and
 * resends that grab plainly. The segment and the plain reply are kept between grabs, which is why
 * a returned span lives only until the next send() or release().
 */
#include "kzlib/image_grabber.h"

#include <unistd.h>
#include <sys/socket.h>
#include <xcb/shm.h>

#include <cerrno>

#include "kzlib/display.h"
#include "kzlib/x11_wait.h"

namespace kzlib {

namespace {

// Descriptors only travel over a local socket; trying on TCP would break the connection.
bool localSocket(xcb_connection_t* connection) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

} // namespace

ImageGrabber::ImageGrabber(Display& display)
    : display_(display),
      connection_(display.connection()),
      shm_(localSocket(connection_) ? Shm::Unknown : Shm::Unusable) {
    if (shm_ == Shm::Unknown) xcb_prefetch_extension_data(connection_, &xcb_shm_id);
}

bool ImageGrabber::ensureSegment(Pending& pending) {
    if (shm_ == Shm::Unknown) {
        // Without an answer the plain request goes out, and its wait fails at once.
        if (!awaitAll(display_)) return false;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_shm_id);
        // An absent extension answer counts as no SHM; Unusable is never left again for this
        // grabber.
        shm_ = extension && extension->present ? Shm::Usable : Shm::Unusable;
    }
    if (shm_ == Shm::Unusable) return false;
    // A segment that is already large enough is reused; otherwise the old one is detached and one
    // of pending.bytes is attached.
    if (segment_.valid() && segment_.size() >= pending.bytes) return true;
    segment_.detach();
    segment_ = ShmSegment::attach(connection_, pending.bytes, pending.attached);
    // `attaching` marks the first grab into a new segment, so receive() can tell a refused attach
    // from a failed grab.
    pending.attaching = segment_.valid();
    return pending.attaching;
}

ImageGrabber::Pending ImageGrabber::send(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height,
                                         std::size_t bytes) {
    // Dropping the previous plain reply here ends the life of any span receive() returned from it.
    reply_.reset();
    Pending pending{drawable, x, y, width, height, bytes};
    if (ensureSegment(pending)) {
        // The image lands at offset 0 of the segment, with every plane (~0u) requested.
        pending.viaShm = true;
        pending.sequence = xcb_shm_get_image(connection_, drawable, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                             segment_.id(), 0)
                               .sequence;
    } else {
        sendPlain(pending);
    }
    return pending;
}

// Example: with 4096-byte pages and keepBytes of 8,000,000, a segment of 8,003,584 bytes is kept
// and one of 8,004,096 bytes or more is detached.
void ImageGrabber::release(std::size_t keepBytes) {
    reply_.reset();
    // Segments are whole pages: a screen-sized one may end up to a page past keepBytes.
    if (segment_.size() >= keepBytes + static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) segment_.detach();
}

void ImageGrabber::sendPlain(Pending& pending) {
    pending.viaShm = false;
    pending.sequence = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pending.drawable, pending.x, pending.y,
                                     pending.width, pending.height, ~0u)
                           .sequence;
}

std::span<const uint8_t> ImageGrabber::receive(const Pending& pending) {
    if (!pending.viaShm) return receivePlain(pending);
    XcbPtr<xcb_shm_get_image_reply_t> reply;
    XcbPtr<xcb_generic_error_t> error;
    if (!awaitReply(display_, xcb_shm_get_image_cookie_t{pending.sequence}, reply, &error)) return {};
    // The SHM reply carries no pixels; they are already in the segment, so the span covers its
    // first pending.bytes.
    if (reply) return {segment_.data(), pending.bytes};
    if (pending.attaching) {
        // The grab's reply has come, so this answer is already here.
        XcbPtr<xcb_generic_error_t> refused(xcb_request_check(connection_, pending.attached));
        if (refused) {
            // An old server or one that cannot reach our memory: plain requests from now on.
            segment_.abandon();
            shm_ = Shm::Unusable;
            // The retry works on a copy, so the caller's Pending keeps its SHM fields; it costs
            // one more round trip.
            Pending plain = pending;
            sendPlain(plain);
            return receivePlain(plain);
        }
    }
    // An error on a grab whose attach succeeded, or on a reused segment, maps the X error to
    // errno.
    errno = errnoForXError(error.get());
    return {};
}

std::span<const uint8_t> ImageGrabber::receivePlain(const Pending& pending) {
    XcbPtr<xcb_generic_error_t> error;
    if (!awaitReply(display_, xcb_get_image_cookie_t{pending.sequence}, reply_, &error)) return {};
    if (!reply_) {
        errno = errnoForXError(error.get());
        return {};
    }
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply_.get()));
    // A reply shorter than the expected ZPixmap size gives EIO rather than a span past the reply's
    // end.
    if (length < pending.bytes) {
        errno = EIO;
        return {};
    }
    return {xcb_get_image_data(reply_.get()), pending.bytes};
}

} // namespace kzlib

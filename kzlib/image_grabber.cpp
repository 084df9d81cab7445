#include "kzlib/image_grabber.h"

#include <cerrno>

#include <sys/socket.h>
#include <xcb/shm.h>

namespace kzlib {

namespace {

// Descriptors only travel over a local socket; trying on TCP would break the connection.
bool localSocket(xcb_connection_t* connection) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         address.ss_family == AF_UNIX;
}

bool serverAttachesDescriptors(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
  if (!extension || !extension->present || !localSocket(connection)) return false;
  XcbPtr<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
  return version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
}

}  // namespace

ImageGrabber::ImageGrabber(xcb_connection_t* connection)
    : connection_(connection), shmUsable_(serverAttachesDescriptors(connection)) {}

bool ImageGrabber::ensureSegment(std::size_t bytes) {
  if (!shmUsable_) return false;
  if (segment_.valid() && segment_.size() >= bytes) return true;
  segment_.detach();
  segment_ = ShmSegment::attach(connection_, bytes);
  if (!segment_.valid()) shmUsable_ = false;
  return shmUsable_;
}

ImageGrabber::Pending ImageGrabber::send(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width,
                                         uint16_t height, std::size_t bytes) {
  reply_.reset();
  Pending pending;
  pending.bytes = bytes;
  if (ensureSegment(bytes)) {
    pending.viaShm = true;
    pending.sequence = xcb_shm_get_image(connection_, drawable, x, y, width, height, ~0u,
                                         XCB_IMAGE_FORMAT_Z_PIXMAP, segment_.id(), 0)
                           .sequence;
  } else {
    pending.sequence =
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0u).sequence;
  }
  return pending;
}

std::span<const uint8_t> ImageGrabber::receive(const Pending& pending) {
  xcb_generic_error_t* rawError = nullptr;
  if (pending.viaShm) {
    XcbPtr<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(connection_, xcb_shm_get_image_cookie_t{pending.sequence}, &rawError));
    XcbPtr<xcb_generic_error_t> error(rawError);
    if (!reply) {
      errno = errnoForXError(error.get());
      return {};
    }
    return {segment_.data(), pending.bytes};
  }
  reply_.reset(xcb_get_image_reply(connection_, xcb_get_image_cookie_t{pending.sequence}, &rawError));
  XcbPtr<xcb_generic_error_t> error(rawError);
  if (!reply_) {
    errno = errnoForXError(error.get());
    return {};
  }
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply_.get()));
  if (length < pending.bytes) {
    errno = EIO;
    return {};
  }
  return {xcb_get_image_data(reply_.get()), pending.bytes};
}

}  // namespace kzlib

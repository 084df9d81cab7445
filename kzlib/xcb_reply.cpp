#include "kzlib/xcb_reply.h"

#include <xcb/xcb.h>

#include <cerrno>

namespace kzlib {

int errnoForXError(const void* error) noexcept {
    if (!error) return EIO;
    switch (static_cast<const xcb_generic_error_t*>(error)->error_code) {
    case XCB_ALLOC: return ENOMEM;
    case XCB_ACCESS: return EACCES;
    default:
        // Bad window, drawable, match or value: the caller named something unusable.
        return EINVAL;
    }
}

} // namespace kzlib

#pragma once
// The integration program's X connections are the X11 base's.
#include "x11/connection.h"
#include "x11/reply.h"

namespace kzint::x11 {

using glasspane::x11::Reply;
using XConnection = glasspane::x11::Connection;

} // namespace kzint::x11

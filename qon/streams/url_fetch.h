#pragma once

#include "qon/export.h"
#include "qon/streams/file_handle.h"

namespace qon {

// Whether the library treats a document name as a URL.
QON_API bool is_url(const char* name);

// Downloads the URL into an anonymous temporary file (in $TMP, else the
// current directory; gone once closed) and returns it positioned at its
// start, or none when the transfer failed. Backslashes count as slashes.
QON_API file_ptr fetch_url(const char* url);

} // namespace qon

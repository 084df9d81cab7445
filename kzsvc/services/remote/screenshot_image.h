#pragma once
#include "kzsvc/services/remote/screenshot_request.h"

#include <string>

namespace kzsvc {

// The largest picture a request may ask for after zoom and rotation: beyond
// it the zoom is left out, so that a request cannot make the service take
// gigabytes of memory.
inline constexpr double kMaxAnswerSide = 16384;
inline constexpr double kMaxAnswerPixels = 64.0 * 1024 * 1024;

struct screenshot_file {
    bool captured = false;
    int error = 0;   // the system's error number when the capture failed
    int format = 0;  // what the file holds: the requested format, or BMP when that could not be written
};

// Captures the whole screen into a new file at path (created exclusively,
// mode 0600), transforms the picture as the request asks (negative, grey
// scale, rotation, zoom, in this order) and saves it over the file in the
// requested format. The capture may fail (then the file may exist but holds
// no answer); a transform or save that fails leaves the file with what it
// held before. The picture waits for its share of the screenshot budget
// first; out of budget counts as a failed capture with EBUSY.
screenshot_file WriteScreenshotFile(const std::string& path, const screenshot_request& request);

} // namespace kzsvc

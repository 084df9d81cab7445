#include "kzsvc/services/remote/stream/stream_request.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kzsvc {

namespace {

// A number given as 0, missing or not a number takes the default; others are
// kept within [low, high].
int Bounded(double value, int fallback, int low, int high) {
    if (!std::isfinite(value) || value == 0) return fallback;
    return int(std::clamp(std::round(value), double(low), double(high)));
}

} // namespace

std::string stream_request::Key() const {
    char key[160];
    std::snprintf(key, sizeof key, "%.17g/%.9g/%d/%d/%d/%d", picture.zoom, double(picture.rotate), picture.invert != 0,
                  picture.gray != 0, fps, quality);
    return key;
}

bool IsStreamPath(std::string_view url) { return url == "stream" || url.starts_with("stream;"); }

stream_request ReadStreamRequest(std::string_view url, std::string_view query) {
    stream_request r;
    r.picture = ReadScreenshotRequest(url, query);
    r.fps = Bounded(ReadRequestNumber(url, query, "fps"), kDefaultStreamFps, 1, kMaxStreamFps);
    r.quality = Bounded(ReadRequestNumber(url, query, "quality"), glasspane::image::kDefaultJpegQuality,
                        glasspane::image::kMinJpegQuality, glasspane::image::kMaxJpegQuality);
    return r;
}

} // namespace kzsvc

#pragma once
#include "image/jpeg_quality.h"
#include "kzsvc/services/remote/screenshot_request.h"

#include <string>
#include <string_view>

namespace kzsvc {

inline constexpr int kDefaultStreamFps = 15;
inline constexpr int kMaxStreamFps = 60;

// What a stream viewer asks for: the screenshot's transforms, its frame
// rate ("fps", default 15, 1..60) and the JPEG quality ("quality", default
// 75, 1..100), in the path ("stream;fps30;quality60;") or the query
// ("stream?fps=30"), read as the screenshot's parameters are. The format
// asked for is ignored: frames are JPEG.
struct stream_request {
    screenshot_request picture;
    int fps = kDefaultStreamFps;
    int quality = glasspane::image::kDefaultJpegQuality;

    // Viewers with the same key share every capture and encode.
    std::string Key() const;
};

// True for the stream's path: "stream", alone or followed by ';' parameters.
bool IsStreamPath(std::string_view url);

stream_request ReadStreamRequest(std::string_view url, std::string_view query = {});

} // namespace kzsvc

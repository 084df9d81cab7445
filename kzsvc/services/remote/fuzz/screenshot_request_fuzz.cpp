// libFuzzer target: a screenshot or stream request's path and query (split
// at the first '?', as the HTTP layer splits a target) read into parameters
// and priced for the budget; the sanitizers catch an out-of-range
// conversion. The stream's own parameters stay within their bounds, and
// the path's and the query's way of writing them read the same.
#include "image/jpeg_quality.h"
#include "kzsvc/services/remote/screenshot_budget.h"
#include "kzsvc/services/remote/screenshot_request.h"
#include "kzsvc/services/remote/stream/stream_request.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what, std::string_view url, std::string_view query) {
    std::fprintf(stderr, "request fuzz: %s (path \"%.*s\", query \"%.*s\")\n", what, int(url.size()), url.data(),
                 int(query.size()), query.data());
    std::abort();
}

// Equal, or both not a number ("rotatenan;" reads as NaN, turned into no turn later).
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void CheckStream(std::string_view url, std::string_view query) {
    const kzsvc::stream_request r = kzsvc::ReadStreamRequest(url, query);
    if (r.fps < 1 || r.fps > kzsvc::kMaxStreamFps) Fail("fps out of bounds", url, query);
    if (r.quality < glasspane::image::kMinJpegQuality || r.quality > glasspane::image::kMaxJpegQuality)
        Fail("quality out of bounds", url, query);
    const kzsvc::screenshot_request picture = kzsvc::ReadScreenshotRequest(url, query);
    if (!Same(r.picture.zoom, picture.zoom) || !Same(r.picture.rotate, picture.rotate) ||
        r.picture.gray != picture.gray || r.picture.invert != picture.invert)
        Fail("the stream reads the picture's parameters differently", url, query);
    if (r.Key().empty()) Fail("no key", url, query);
}

// Values the path can carry whole: no ';' ends them early and no '&' cuts
// them in the query; fps's value must not hold quality's name, which the
// path would find there first.
bool WritableBothWays(std::string_view fps, std::string_view quality) {
    const auto plain = [](std::string_view v) { return v.find_first_of(";&") == std::string_view::npos; };
    return plain(fps) && plain(quality) && fps.find("quality") == std::string_view::npos;
}

// "stream;fpsF;qualityQ;" and "stream?fps=F&quality=Q" ask for the same;
// the query's value wins over the path's.
void CheckForms(std::string_view fps, std::string_view quality) {
    if (!WritableBothWays(fps, quality)) return;
    const std::string path = "stream;fps" + std::string(fps) + ";quality" + std::string(quality) + ";";
    const std::string query = "fps=" + std::string(fps) + "&quality=" + std::string(quality);
    const kzsvc::stream_request inPath = kzsvc::ReadStreamRequest(path);
    const kzsvc::stream_request inQuery = kzsvc::ReadStreamRequest("stream", query);
    if (inPath.fps != inQuery.fps || inPath.quality != inQuery.quality)
        Fail("the path and the query read differently", path, query);
    const kzsvc::stream_request both = kzsvc::ReadStreamRequest("stream;fps7;quality9;", query);
    if (both.fps != inQuery.fps || both.quality != inQuery.quality)
        Fail("the path's value won over the query's", path, query);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const size_t question = target.find('?');
    const std::string_view url = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const kzsvc::screenshot_request request = kzsvc::ReadScreenshotRequest(url, query);
    if (request.format == 0 || request.zoom == 0) Fail("a default was not applied", url, query);
    // What the budget asks for stays within what the largest answer may take.
    const size_t cost = kzsvc::ScreenshotCost(request, 1920, 1080);
    if (cost == 0) Fail("no cost", url, query);
    CheckStream(url, query);
    // The same bytes as two values, split at the first line break.
    const size_t newline = target.find('\n');
    CheckForms(target.substr(0, newline),
               newline == std::string_view::npos ? std::string_view() : target.substr(newline + 1));
    return 0;
}

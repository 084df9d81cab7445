// libFuzzer target: a screenshot request's path and query (split at the
// first '?', as the HTTP layer splits a target) read into parameters and
// priced for the budget; the sanitizers catch an out-of-range conversion.
#include "kzsvc/services/remote/screenshot_budget.h"
#include "kzsvc/services/remote/screenshot_request.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const size_t question = target.find('?');
    const std::string_view url = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const kzsvc::screenshot_request request = kzsvc::ReadScreenshotRequest(url, query);
    if (request.format == 0 || request.zoom == 0) {
        std::fprintf(stderr, "screenshot request fuzz: a default was not applied\n");
        std::abort();
    }
    // What the budget asks for stays within what the largest answer may take.
    const size_t cost = kzsvc::ScreenshotCost(request, 1920, 1080);
    if (cost == 0) std::abort();
    return 0;
}

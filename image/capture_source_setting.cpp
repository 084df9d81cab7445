#include "image/capture_source_setting.h"
#include "cmlib/env/module_environment.h"
#include "kzlib/kzlib.h"
#include "platform/registry.h"

#include <algorithm>
#include <cstdint>

namespace glasspane::image {

namespace {

constexpr uint32_t kDefaultCaptureTimeoutSeconds = 10;
constexpr uint32_t kLongestCaptureTimeoutSeconds = 600;

} // namespace

std::string ApplyCaptureSourceSetting() {
    using namespace platform::registry;
    std::string wanted = "auto";
    uint32_t seconds = kDefaultCaptureTimeoutSeconds;
    if (const auto key = Key::Open(Hive::LocalMachine, cmlib::kProductKey, Access::Read)) {
        if (const auto value = key->Query("CaptureSource")) wanted = value->AsText();
        if (const auto value = key->Query("CaptureTimeout"))
            seconds = std::clamp<uint32_t>(value->AsDword().value_or(seconds), 1, kLongestCaptureTimeoutSeconds);
    }
    kzSetCaptureTimeout(seconds * 1000);
    std::string line;
    if (!kzSetCaptureSource(wanted.c_str())) {
        line = "CaptureSource: " + std::string(kzCaptureFailure()) + "; ";
        kzSetCaptureSource("auto");
        wanted = "auto";
    }
    const char* source = kzCaptureSourceName();
    line += "screen captures through " + std::string(source ? source : "nothing") +
            (wanted == "auto" ? " (chosen for this session)" : " (as CaptureSource says)");
    return line;
}

} // namespace glasspane::image

/*
 * Reads capture settings from the product key in the local-machine hive, clamps them and hands
 * them to kzlib. ApplyCaptureSourceSetting sets both timeouts before choosing a source. If kzlib
 * rejects the wanted source, it falls back to auto. It returns a single log line naming the source
 * in use.
 */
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
// A person picking a window in the desktop's dialog.
constexpr uint32_t kDefaultPickTimeoutSeconds = 120;
constexpr uint32_t kShortestPickTimeoutSeconds = 5;
constexpr uint32_t kLongestPickTimeoutSeconds = 3600;

} // namespace

std::chrono::milliseconds CaptureTimeoutSetting() {
    using namespace platform::registry;
    const uint32_t seconds =
        ReadDword(Hive::LocalMachine, cmlib::kProductKey, "CaptureTimeout").value_or(kDefaultCaptureTimeoutSeconds);
    // A missing value gives 10 seconds, 0 becomes 1, and 900 becomes 600.
    return std::chrono::seconds(std::clamp<uint32_t>(seconds, 1, kLongestCaptureTimeoutSeconds));
}

std::string CaptureSourceName() {
    const char* source = kzCaptureSourceName();
    return source ? source : "";
}

std::string ApplyCaptureSourceSetting() {
    using namespace platform::registry;
    std::string wanted = "auto";
    uint32_t pickSeconds = kDefaultPickTimeoutSeconds;
    if (const auto key = Key::Open(Hive::LocalMachine, cmlib::kProductKey, Access::Read)) {
        if (const auto value = key->Query("CaptureSource")) wanted = value->AsText();
        // A value that is present but is not a DWORD keeps the default of 120 before clamping.
        if (const auto value = key->Query("PickTimeout"))
            pickSeconds = std::clamp<uint32_t>(value->AsDword().value_or(pickSeconds), kShortestPickTimeoutSeconds,
                                               kLongestPickTimeoutSeconds);
    }
    // Both timeouts reach kzlib in milliseconds: count() is already in milliseconds, and the pick
    // timeout is multiplied by 1000.
    kzSetCaptureTimeout(unsigned(CaptureTimeoutSetting().count()));
    kzSetInteractiveCaptureTimeout(pickSeconds * 1000);
    std::string line;
    if (!kzSetCaptureSource(wanted.c_str())) {
        // The reason is read right after the failing call, before the retry with auto.
        line = "CaptureSource: " + std::string(kzCaptureFailure()) + "; ";
        kzSetCaptureSource("auto");
        wanted = "auto";
    }
    // A null source name is reported as "nothing".
    const char* source = kzCaptureSourceName();
    line += "screen captures through " + std::string(source ? source : "nothing") +
            (wanted == "auto" ? " (chosen for this session)" : " (as CaptureSource says)");
    return line;
}

} // namespace glasspane::image

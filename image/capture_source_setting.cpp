#include "image/capture_source_setting.h"
#include "cmlib/env/module_environment.h"
#include "kzlib/kzlib.h"
#include "platform/registry.h"

namespace glasspane::image {

std::string ApplyCaptureSourceSetting() {
    using namespace platform::registry;
    std::string wanted = "auto";
    if (const auto key = Key::Open(Hive::LocalMachine, cmlib::kProductKey, Access::Read))
        if (const auto value = key->Query("CaptureSource")) wanted = value->AsText();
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

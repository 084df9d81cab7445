#include "kzint/handover/capture_command.h"
#include "image/format.h"
#include "kzint/handover/action_channel.h"
#include "kzint/handover/direct_capture.h"
#include "kzint/handover/toolkit_part.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kzint {

namespace {

// Whether the action can be done without the GUI libraries when no tray
// instance runs: the whole desktop or one output into a PNG file (the
// capture component's default format). Everything else needs the toolkit
// (other formats, the printer, the clipboard, a window, the finder).
bool CanCaptureWithoutToolkit(const CaptureAction& action, const kzhook::HookSettings& settings) {
    const bool toFile = action.to == CaptureAction::To::File ||
                        (action.to == CaptureAction::To::Default && settings.destination == kzhook::Destination::File);
    const bool screen =
        action.target == CaptureAction::Target::Screen || action.target == CaptureAction::Target::Output;
    return screen && toFile && settings.format == glasspane::image::kPng;
}

} // namespace

std::optional<int> RunCaptureWithoutToolkit(const std::optional<CaptureAction>& action) {
    if (!action) {
        std::fprintf(stderr, "kzint: usage: %s\n", CaptureActionUsage().c_str());
        return 1;
    }
    if (const char* here = std::getenv(kCaptureHereVariable); !here || std::strcmp(here, "1") != 0) {
        const int timeoutMs = HandOverTimeoutMs();
        switch (HandOver(*action, timeoutMs)) {
        case HandOverResult::Accepted: return 0;
        case HandOverResult::NoAnswer:
            // Doing it here as well could capture twice once it wakes up.
            std::fprintf(stderr, "kzint: the running instance did not answer within %d ms\n", timeoutMs);
            return 1;
        case HandOverResult::NoInstance: break;
        }
    }
    const kzhook::HookSettings settings = kzhook::HookSettings::Load();
    if (!CanCaptureWithoutToolkit(*action, settings)) return std::nullopt;
    if (auto path = CaptureInModule(kCaptureModule, kCaptureEntry, settings, action->output)) {
        std::printf("%s\n", path->c_str());
        return 0;
    }
    // The toolkit's part tries again and shows the reason as a hot key does.
    return std::nullopt;
}

} // namespace kzint

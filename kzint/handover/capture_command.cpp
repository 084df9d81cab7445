#include "kzint/handover/capture_command.h"
#include "kzint/handover/action_channel.h"
#include "kzint/handover/direct_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kzint {

std::optional<int> RunCaptureWithoutToolkit(const std::optional<CaptureAction>& action) {
    if (!action) {
        std::fprintf(stderr, "kzint: usage: %s\n", CaptureActionUsage().c_str());
        return 1;
    }
    const int timeoutMs = HandOverTimeoutMs();
    switch (HandOver(*action, timeoutMs)) {
    case HandOverResult::Accepted: return 0;
    case HandOverResult::NoAnswer:
        // Doing it here as well could capture twice once it wakes up.
        std::fprintf(stderr, "kzint: the running instance did not answer within %d ms\n", timeoutMs);
        return 1;
    case HandOverResult::NoInstance: break;
    }
    const kzhook::HookSettings settings = kzhook::HookSettings::Load();
    if (!CanCaptureWithoutToolkit(*action, settings)) return std::nullopt;
    if (auto path = CaptureScreenToPngFile(settings, action->output)) {
        std::printf("%s\n", path->c_str());
        return 0;
    }
    // The toolkit's part tries again and shows the reason as a hot key does.
    return std::nullopt;
}

} // namespace kzint

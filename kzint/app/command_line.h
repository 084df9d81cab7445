#pragma once
#include "kzint/handover/capture_action.h"

#include <optional>
#include <string>
#include <vector>

namespace kzint {

enum class Role { Tray, Settings, Kill, Finder, Capture, Nothing };

struct Command {
    Role role = Role::Nothing;
    int page = 0; // settings page
    // Role::Capture: the action, nullopt when its words name none. Role::Finder
    // started as a capture action: the save mode it starts with.
    std::optional<CaptureAction> action;
    bool operator==(const Command&) const = default;
};

// Argument 0 is the program. The first character of argument 1 is never
// looked at (/p, -p and xp all mean p); the rest is compared without regard
// to case. Further arguments are ignored, except the page after p and the
// words of a capture action. The finder as a capture action is the finder
// role with the action's save mode.
Command ParseCommand(const std::vector<std::string>& args);

} // namespace kzint

#pragma once
#include <string>
#include <vector>

namespace kzint {

enum class Role { Tray, Settings, Kill, Finder, Nothing };

struct Command {
    Role role = Role::Nothing;
    int page = 0; // settings page
    bool operator==(const Command&) const = default;
};

// Argument 0 is the program. The first character of argument 1 is never
// looked at (/p, -p and xp all mean p); the rest is compared without regard
// to case. Further arguments are ignored, except the page after p.
Command ParseCommand(const std::vector<std::string>& args);

} // namespace kzint

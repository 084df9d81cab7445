/*
 * Maps the program's argument list to a role, a settings page and an optional capture action.
 */
#include "kzint/app/command_line.h"

#include <strings.h>

#include <cstdlib>

namespace kzint {

Command ParseCommand(const std::vector<std::string>& args) {
    if (args.size() < 2) return {Role::Tray, 0, std::nullopt};
    // An empty argument 1 compares as empty and so ends in Role::Nothing.
    const char* command = args[1].empty() ? "" : args[1].c_str() + 1;
    if (::strcasecmp(command, "p") == 0)
        return {Role::Settings, args.size() > 2 ? int(std::strtol(args[2].c_str(), nullptr, 10)) : 0, std::nullopt};
    if (::strcasecmp(command, "kill") == 0) return {Role::Kill, 0, std::nullopt};
    if (::strcasecmp(command, "finder") == 0) return {Role::Finder, 0, std::nullopt};
    if (::strcasecmp(command, "capture") == 0) {
        auto action = ParseCaptureAction(std::vector<std::string>(args.begin() + 2, args.end()));
        if (action && action->target == CaptureAction::Target::Finder) return {Role::Finder, 0, action};
        return {Role::Capture, 0, action};
    }
    return {Role::Nothing, 0, std::nullopt};
}

} // namespace kzint

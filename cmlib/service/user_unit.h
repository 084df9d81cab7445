#pragma once
#include <string>
#include <string_view>

namespace cmlib {

// How a product names its units and its service host to users.
struct UnitProduct {
    std::string product;     // in the unit's comment: "Glasspane"
    std::string unitPrefix;  // of the unit's name: "glasspane-"
    std::string hostCommand; // the service host as a user types it: "kzsvc"
};

// The status with which the service host ends when the service can't run in
// this session at all (another user holds its instance name, no X display):
// starting it again would change nothing, so the unit does not.
inline constexpr int kExitStatusCannotRunHere = 2;

// A hosted service as a systemd user unit: it runs the service host in
// application mode for as long as the user's graphical session lasts, on the
// session's display, and is started again when it fails (any status but
// kExitStatusCannotRunHere, or a signal).
struct UserUnit {
    std::string program;      // the service host
    std::string serviceName;  // "kzautsvc"
    std::string instanceName; // empty: the service without an instance
    std::string displayName;
    std::string description;
    UnitProduct names;
};

// The prefix, then "kzautsvc.service", "kzautsvc-OFFICE.service"; bytes of
// the instance name that a unit name can't hold become \xNN.
std::string UserUnitName(const UserUnit& unit);

// The service host's switches that name the unit's service: "/sname kzautsvc"
// and, with an instance, " /iname OFFICE".
std::string UserUnitSwitches(const UserUnit& unit);

// The unit file.
std::string UserUnitText(const UserUnit& unit);

// One word of a unit's command line that systemd passes to the program
// unchanged: quoted where needed, with its specifiers (%) and, in arguments,
// its variables ($) escaped.
enum class CommandWord { Program, Argument };
std::string UnitCommandWord(std::string_view word, CommandWord kind = CommandWord::Argument);

// Why systemd can't run the program from a unit (a relative path, or quotes,
// backslashes or control characters in it); empty when it can.
std::string UnitProgramProblem(std::string_view program);

} // namespace cmlib

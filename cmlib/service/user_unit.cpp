/*
 * Writes a systemd user unit for a hosted service: its name from prefix, service and escaped
 * instance name, and its text with comment, [Unit], [Service] and [Install] sections. Single-line
 * values pass through UnitValue, which turns control bytes into spaces and doubles %. Words of
 * ExecStart pass through UnitCommandWord, so that systemd hands them to the host as written.
 * UnitProgramProblem lets a caller reject a program path such a unit can't run.
 */
#include "cmlib/service/user_unit.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace cmlib {

namespace {

bool IsUnitNameCharacter(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == ':' || c == '-'; }

// A setting's value on one line, with its specifiers escaped.
std::string UnitValue(std::string_view text) {
    std::string value;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        // Example: "50%" becomes "50%%", which systemd's specifier expansion turns back into one
        // %.
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

} // namespace

std::string UserUnitName(const UserUnit& unit) {
    std::string name = unit.names.unitPrefix + unit.serviceName;
    if (!unit.instanceName.empty()) {
        name += '-';
        for (unsigned char c : unit.instanceName) {
            if (IsUnitNameCharacter(c)) {
                name += char(c);
            } else {
                char escaped[5];
                // Example: the instance "my office" gives "-my\x20office"; escaped holds the four
                // characters and the terminator.
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                name += escaped;
            }
        }
    }
    return name + ".service";
}

std::string UnitCommandWord(std::string_view word, CommandWord kind) {
    // A word stays bare only when it is non-empty, starts with none of the ExecStart prefix
    // characters @ - : + !, and holds only the characters listed below. An empty word becomes two
    // quotes.
    bool plain = !word.empty() && word.front() != '@' && word.front() != '-' && word.front() != ':' &&
                 word.front() != '+' && word.front() != '!';
    for (unsigned char c : word)
        plain = plain && (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
                          c == '=' || c == ':' || c == '@');
    if (plain) return std::string(word);
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        // $ is doubled only in arguments. Example: the argument a$b becomes "a$$b", while a
        // program path keeps a single $.
        if (c == '$' && kind == CommandWord::Argument) quoted += '$';
        quoted += c;
    }
    return quoted + "\"";
}

std::string UnitProgramProblem(std::string_view program) {
    // An empty path fails here too, giving the message for "".
    if (program.empty() || program.front() != '/') return "\"" + std::string(program) + "\" is not an absolute path";
    for (unsigned char c : program)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '\'')
            return "systemd runs no program whose path holds quotes, backslashes or control characters: " +
                   std::string(program);
    return {};
}

std::string UserUnitSwitches(const UserUnit& unit) {
    std::string switches = "/sname " + unit.serviceName;
    if (!unit.instanceName.empty()) switches += " /iname " + unit.instanceName;
    return switches;
}

std::string UserUnitText(const UserUnit& unit) {
    std::string command =
        UnitCommandWord(unit.program, CommandWord::Program) + " /d /sname " + UnitCommandWord(unit.serviceName);
    if (!unit.instanceName.empty()) command += " /iname " + UnitCommandWord(unit.instanceName);
    const std::string switches = UserUnitSwitches(unit);
    const std::string host = UnitValue(unit.names.hostCommand);
    return "# " + UnitValue(unit.names.product) + "'s " + UnitValue(unit.serviceName) +
           " in the graphical session: written by " + host + " /i " + UnitValue(switches) + ", removed by " + host +
           " /u " + UnitValue(switches) +
           ".\n"
           "[Unit]\n"
           "Description=" +
           UnitValue(unit.displayName) + ": " + UnitValue(unit.description) +
           "\n"
           "PartOf=graphical-session.target\n"
           "After=graphical-session.target\n"
           "# Once the program is removed the unit stays quiet instead of failing at every login.\n"
           "ConditionFileIsExecutable=" +
           UnitValue(unit.program) +
           "\n"
           "\n"
           "[Service]\n"
           "ExecStart=" +
           command +
           "\n"
           "Restart=on-failure\n"
           "RestartSec=5\n"
           "# " +
           std::to_string(kExitStatusCannotRunHere) +
           ": it can't run here (another user holds its instance name, or the session has no X display).\n"
           "RestartPreventExitStatus=" +
           std::to_string(kExitStatusCannotRunHere) +
           "\n"
           "\n"
           "[Install]\n"
           "WantedBy=graphical-session.target\n";
}

} // namespace cmlib

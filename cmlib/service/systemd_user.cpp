/*
 * Runs the service host's installation commands against systemd user units through systemctl
 * --user. Each public command first asks the user's manager for its version; when that fails, it
 * gives up and advises running the service in the session. Otherwise it writes or removes the unit
 * file, then runs the systemctl steps in order and stops at the first failure. Each result is an
 * InstallationReport meant for the person who ran the command, with systemctl's own output folded
 * onto one line.
 */
#include "cmlib/service/systemd_user.h"
#include "cmlib/env/module_environment.h"
#include "platform/file_replacement.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "platform/write_all.h"

#include <unistd.h>

#include <cstring>

namespace cmlib {

namespace {

// What systemctl said, on one line.
std::string Said(const platform::ProgramRun& run) {
    // Trailing newlines and blanks are cut first, so only inner newlines become spaces: output
    // "a\nb\n" gives "a b".
    std::string text = run.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    if (!text.empty()) return text;
    // Only when systemctl printed nothing does the outcome explain the failure; a plain exit falls
    // through to its status.
    switch (run.outcome) {
    case platform::ProgramRun::Outcome::TimedOut: return "no answer in time";
    case platform::ProgramRun::Outcome::Signalled: return "ended by signal " + std::to_string(run.status);
    case platform::ProgramRun::Outcome::NotStarted: return std::strerror(run.error);
    case platform::ProgramRun::Outcome::Exited: break;
    }
    return "exit status " + std::to_string(run.status);
}

platform::ProgramRun Systemctl(std::initializer_list<std::string> args) {
    // --no-ask-password keeps systemctl from stopping to ask for a password.
    std::vector<std::string> command{"systemctl", "--user", "--no-ask-password"};
    command.insert(command.end(), args);
    return platform::RunProgram(command);
}

InstallationReport Failed(std::string text) { return {false, std::move(text)}; }

// Empty when the user's manager answers, else why it can't be used.
std::string ManagerMissing(const UserUnit& unit) {
    // Any manager that answers passes; the version it prints is not used.
    const platform::ProgramRun run = Systemctl({"show", "--property=Version", "--value"});
    if (run.Succeeded()) return {};
    const std::string instead =
        "; run the service in the session instead: " + unit.names.hostCommand + " /d " + UserUnitSwitches(unit);
    // A systemctl that couldn't be started gets its own message, apart from a manager that doesn't
    // answer.
    if (run.outcome == platform::ProgramRun::Outcome::NotStarted)
        return "systemctl can't be started (" + Said(run) + "): services are installed as systemd user units" + instead;
    return "no systemd user manager answers for this user (systemctl --user: " + Said(run) + ")" + instead;
}

std::string UnitPath(const UserUnit& unit) { return UserUnitFolder() + UserUnitName(unit); }

bool WriteUnitFile(const std::string& path, const std::string& text) {
    platform::FileReplacement file(path);
    return file.Open() && platform::WriteAll(file.Fd(), text.data(), text.size()) && file.Commit();
}

// Starts or stops the unit now.
InstallationReport ActNow(const UserUnit& unit, const std::string& verb, const char* done) {
    // The same manager check as the installation commands; the verb and the past-tense word come
    // from StartUserUnit and StopUserUnit.
    if (std::string missing = ManagerMissing(unit); !missing.empty()) return Failed(missing);
    const std::string name = UserUnitName(unit);
    if (auto run = Systemctl({verb, name}); !run.Succeeded())
        return Failed("systemctl --user " + verb + " " + name + ": " + Said(run));
    return {true, std::string(done) + " " + name};
}

} // namespace

// When no config folder is found, the temporary folder stands in for it.
std::string UserUnitFolder() { return platform::ConfigFolder().value_or(platform::TempFolder()) + "systemd/user/"; }

InstallationReport InstallUserUnit(const UserUnit& unit) {
    // The program is checked before the manager is asked, so a bad program is reported even where
    // systemd is missing.
    if (std::string problem = UnitProgramProblem(unit.program); !problem.empty()) return Failed(problem);
    if (std::string missing = ManagerMissing(unit); !missing.empty()) return Failed(missing);
    const std::string name = UserUnitName(unit), path = UnitPath(unit);
    // The result is not checked; a folder that can't be made shows up as the write failure on the
    // next line.
    CreateFolderPath(UserUnitFolder());
    if (!WriteUnitFile(path, UserUnitText(unit))) return Failed("can't write " + path + ": " + std::strerror(errno));
    // daemon-reload comes before enable so that the manager sees the new or changed file.
    if (auto reload = Systemctl({"daemon-reload"}); !reload.Succeeded())
        return Failed("systemctl --user daemon-reload: " + Said(reload));
    if (auto enable = Systemctl({"enable", name}); !enable.Succeeded())
        return Failed("systemctl --user enable " + name + ": " + Said(enable));
    return {true, "installed " + name + " (" + path + "): it starts with the graphical session; start it now with " +
                      unit.names.hostCommand + " /start " + UserUnitSwitches(unit)};
}

InstallationReport UninstallUserUnit(const UserUnit& unit) {
    if (std::string missing = ManagerMissing(unit); !missing.empty()) return Failed(missing);
    const std::string name = UserUnitName(unit), path = UnitPath(unit);
    // A missing file counts as not installed, and nothing is disabled.
    if (::access(path.c_str(), F_OK) != 0) return Failed(name + " is not installed (no " + path + ")");
    // --now also stops a running unit; this happens before the unlink, while the unit file still
    // exists.
    if (auto disable = Systemctl({"disable", "--now", name}); !disable.Succeeded())
        return Failed("systemctl --user disable --now " + name + ": " + Said(disable));
    if (::unlink(path.c_str()) != 0) return Failed("can't remove " + path + ": " + std::strerror(errno));
    // Reloading last makes the manager drop the removed file.
    if (auto reload = Systemctl({"daemon-reload"}); !reload.Succeeded())
        return Failed("systemctl --user daemon-reload: " + Said(reload));
    return {true, "removed " + name};
}

InstallationReport StartUserUnit(const UserUnit& unit) { return ActNow(unit, "start", "started"); }

InstallationReport StopUserUnit(const UserUnit& unit) { return ActNow(unit, "stop", "stopped"); }

} // namespace cmlib

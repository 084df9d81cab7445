#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// What became of a program run to its end.
struct ProgramRun {
    enum class Outcome { Exited, Signalled, TimedOut, NotStarted };
    Outcome outcome = Outcome::NotStarted;
    int status = -1;    // exit status, or the signal's number
    int error = 0;      // errno when it could not be started
    std::string output; // standard output and error together, at most the bound
    bool Succeeded() const noexcept { return outcome == Outcome::Exited && status == 0; }
};

struct ProgramLimits {
    std::chrono::milliseconds timeout{30000}; // then the program is killed
    size_t maxOutputBytes = 64 * 1024;        // the rest is read and dropped
};

// Runs args[0] (looked up in PATH when it has no '/') with the arguments, its
// standard input from /dev/null, and waits for its end within the limits.
ProgramRun RunProgram(const std::vector<std::string>& args, const ProgramLimits& limits = {});

} // namespace platform

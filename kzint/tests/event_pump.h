// Waiting in tests whose windows live in the test's own process: its events
// must go on being handled while it waits.
#pragma once
#include "kzsvc/tests/process_support.h"

#include <sys/wait.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kzint_test {

// Handles this process's events until the condition holds or the time is up.
inline bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
    }
    return condition();
}

// Runs xdotool while this process keeps handling its events, since the
// pointer events it sends are for a dialog of this process.
// Arguments with blanks are several arguments ("x y" of a position).
inline bool Drive(const std::vector<std::string>& commands) {
    using namespace std::chrono_literals;
    std::vector<std::string> args;
    for (const std::string& command : commands) {
        size_t start = 0;
        for (size_t blank; (blank = command.find(' ', start)) != std::string::npos; start = blank + 1)
            args.push_back(command.substr(start, blank - start));
        args.push_back(command.substr(start));
    }
    kzsvc::test::ChildProcess xdotool("xdotool", args);
    std::optional<int> status;
    Pump([&] { return (status = xdotool.WaitExit(0ms)).has_value(); }, 15s);
    if (!status) return false;
    // Let the last events arrive.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace kzint_test

#pragma once
#include "cmlib/service/instance_event.h"
#include "cmlib/service/instance_stop.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the programs tell people about their single instances.
namespace cmlib {

// "on display :0", or "without a display" for the desktop fallback.
std::string DesktopText(std::string_view desktop);

// "process 1234 of another user (uid 1001, name)", or for a holder that
// never answered, of which nothing is known, "a process that does not answer
// (not one of this user's)".
std::string OtherUsersProcessText(const platform::NamedEvent::Holder& holder);

// For a HeldByOtherUser test: "PROGRAM: process ... of another user (...)
// holds this user's instance name on display :0 (socket name); PROGRAM does
// not start".
std::string InstanceNameTakenText(std::string_view program, const InstanceTest& test);

struct StopReportLine {
    bool failure = false;
    std::string text;
    friend bool operator==(const StopReportLine&, const StopReportLine&) = default;
};

// What a stop request of program did: one line per instance found, or one
// that says none runs (facts: the display asked for, if any).
std::vector<StopReportLine> StopReport(std::string_view program, const std::vector<InstanceStop>& stops,
                                       const ExclusiveNameFacts& facts, int waitMs);

// A stop request from the command line: stops the selected instances of this
// user (this process's display, StopWaitMs), writes each report line to the
// standard output (stopped) or standard error (the rest) and hands it to log
// when one is given. True when StopSucceeded.
bool StopInstancesAndReport(std::string_view program, const InstanceSelection& selection,
                            const std::function<void(const StopReportLine&)>& log = {});

} // namespace cmlib

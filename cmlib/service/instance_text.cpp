/*
 * Turns instance tests and stop results into the one-line messages the programs print. StopReport
 * builds one line per InstanceStop and marks every outcome except Stopped as a failure.
 * StopInstancesAndReport runs a whole stop request with this process's facts, prints and forwards
 * the lines, and returns whether it succeeded.
 */
#include "cmlib/service/instance_text.h"

#include <pwd.h>

#include <cstdio>
#include <cstring>

namespace cmlib {

namespace {

std::string ProcessText(const platform::NamedEvent::Holder& holder) { return "process " + std::to_string(holder.pid); }

} // namespace

std::string DesktopText(std::string_view desktop) {
    // kNoDesktopName is what an instance without a display carries as its desktop, so it is worded
    // instead of being shown as a display name.
    if (desktop == kNoDesktopName) return "without a display";
    return "on display " + std::string(desktop);
}

std::string OtherUsersProcessText(const platform::NamedEvent::Holder& holder) {
    // A uid of -1 marks a holder of which nothing is known, so neither a pid nor a user name is
    // shown.
    if (holder.uid == uid_t(-1)) return "a process that does not answer (not one of this user's)";
    std::string text = ProcessText(holder) + " of another user (uid " + std::to_string(holder.uid);
    // The user name is added only when the password database knows the uid; uid 1001 with no entry
    // gives "process 42 of another user (uid 1001)".
    if (const passwd* user = ::getpwuid(holder.uid); user && user->pw_name) text += std::string(", ") + user->pw_name;
    return text + ")";
}

std::string InstanceNameTakenText(std::string_view program, const InstanceTest& test) {
    const ExclusiveNameFacts facts = ExclusiveNameFacts::OfThisProcess();
    // The display named here is this process's own, not one taken from the test.
    return std::string(program) + ": " + OtherUsersProcessText(test.holder) + " holds this user's instance name " +
           DesktopText(facts.hasDesktop ? std::string_view(facts.desktop) : kNoDesktopName) + " (" +
           platform::NamedEvent::SocketName(test.objectName) + "); " + std::string(program) + " does not start";
}

std::vector<StopReportLine> StopReport(std::string_view program, const std::vector<InstanceStop>& stops,
                                       const ExclusiveNameFacts& facts, int waitMs) {
    const std::string head = std::string(program) + ": ";
    std::vector<StopReportLine> lines;
    // Finding no instance is itself a failure line, in line with StopSucceeded returning false for
    // an empty list.
    if (stops.empty()) {
        lines.push_back({true, head + "no instance of this user runs " +
                                   (facts.hasDesktop ? DesktopText(facts.desktop) : std::string("on any display"))});
        return lines;
    }
    for (const InstanceStop& stop : stops) {
        const std::string where = DesktopText(stop.desktop);
        switch (stop.outcome) {
        case InstanceStop::Outcome::Stopped:
            lines.push_back({false, head + "stopped the instance " + where + " (" + ProcessText(stop.holder) + ")"});
            break;
        case InstanceStop::Outcome::StillRunning:
            lines.push_back({true, head + "the instance " + where + " (" + ProcessText(stop.holder) +
                                       ") was asked to stop but still runs after " + std::to_string(waitMs / 1000) +
                                       " s"});
            break;
        case InstanceStop::Outcome::HeldByOtherUser:
            lines.push_back({true, head + "the instance name " + where + " is held by " +
                                       OtherUsersProcessText(stop.holder) + "; nothing was sent to it"});
            break;
        case InstanceStop::Outcome::NotReached:
            lines.push_back({true, head + "the instance " + where +
                                       " could not be asked to stop: " + std::strerror(stop.errorCode)});
            break;
        }
    }
    return lines;
}

bool StopInstancesAndReport(std::string_view program, const InstanceSelection& selection,
                            const std::function<void(const StopReportLine&)>& log) {
    const ExclusiveNameFacts facts = ExclusiveNameFacts::OfThisProcess();
    const int waitMs = StopWaitMs();
    const std::vector<InstanceStop> stops = StopRunningInstances(selection, facts, waitMs);
    for (const StopReportLine& line : StopReport(program, stops, facts, waitMs)) {
        // Flushing after each line keeps standard output and standard error in report order when
        // both go to one terminal or file.
        std::FILE* stream = line.failure ? stderr : stdout;
        std::fprintf(stream, "%s\n", line.text.c_str());
        std::fflush(stream);
        if (log) log(line);
    }
    return StopSucceeded(stops);
}

} // namespace cmlib

/*
 * Finds this user's running instances of a base among the listed named events and sets each one's
 * event to ask it to stop. It then polls the listing until each asked instance has given up its
 * name or the wait ends. SelectedDesktop decides from a name alone whether it belongs to the
 * selection, peeling the user, session and desktop parts off the end. StopSucceeded judges the
 * resulting list, and StopWaitMs reads the wait from the registry.
 */
#include "cmlib/service/instance_stop.h"
#include "cmlib/env/module_environment.h"
#include "platform/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

namespace cmlib {

namespace {

constexpr uint32_t kDefaultStopWaitSeconds = 20;
constexpr uint32_t kMaxStopWaitSeconds = 3600;
// Ending instances are looked for this often; the kernel tells nobody else
// when an abstract name is given up.
constexpr auto kStopPollInterval = std::chrono::milliseconds(50);

// The "-%08x%08x" logon session part at the end of text, if there is one.
std::string_view WithoutSessionPart(std::string_view text) {
    // The part is one '-' plus sixteen hex digits, so "app-:0-00000000000003e7" becomes "app-:0".
    // Only lowercase hex digits count; anything else leaves the text whole.
    constexpr size_t kSessionPartSize = 17;
    if (text.size() < kSessionPartSize || text[text.size() - kSessionPartSize] != '-') return text;
    const std::string_view digits = text.substr(text.size() - kSessionPartSize + 1);
    const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
    });
    return hex ? text.substr(0, text.size() - kSessionPartSize) : text;
}

bool IsSiblingObject(std::string_view objectName, std::string_view sibling) {
    // For sibling "app-tray", the name "app-tray-:0" matches, but "app-trayx" and "app-tray"
    // itself do not.
    return objectName.size() > sibling.size() && objectName.starts_with(sibling) && objectName[sibling.size()] == '-';
}

} // namespace

std::optional<std::string> SelectedDesktop(std::string_view objectName, const InstanceSelection& selection,
                                           const ExclusiveNameFacts& facts) {
    // Siblings are checked first because a sibling's name also starts with base and would
    // otherwise pass the prefix test.
    for (const std::string& sibling : selection.siblingBases)
        if (IsSiblingObject(objectName, sibling)) return std::nullopt;
    if (!objectName.starts_with(selection.base)) return std::nullopt;
    std::string_view rest = objectName.substr(selection.base.size());
    // Parts in the order the name has them: desktop, session, user; the user
    // part must be this user's, the session may be any or none.
    const std::string userPart = ExclusiveObjectName({}, selection.flags & EXCL_USER, facts);
    if (!rest.ends_with(userPart)) return std::nullopt;
    rest.remove_suffix(userPart.size());
    if (selection.flags & EXCL_SESSION) rest = WithoutSessionPart(rest);
    if (!(selection.flags & EXCL_DESKTOP))
        return rest.empty() ? std::optional<std::string>(std::string()) : std::nullopt;
    // The rest must be "-" followed by at least one character; for example "-:0" gives the desktop
    // ":0".
    if (rest.size() < 2 || rest.front() != '-') return std::nullopt;
    std::string desktop(rest.substr(1));
    if (facts.hasDesktop && desktop != facts.desktop) return std::nullopt;
    return desktop;
}

std::vector<InstanceStop> StopRunningInstances(const InstanceSelection& selection, const ExclusiveNameFacts& facts,
                                               int waitMs) {
    std::vector<InstanceStop> stops;
    for (std::string& name : platform::ListNamedEvents(selection.base)) {
        auto desktop = SelectedDesktop(name, selection, facts);
        if (!desktop) continue;
        InstanceStop stop;
        stop.objectName = std::move(name);
        stop.desktop = std::move(*desktop);
        int error = 0;
        // A successful set stays StillRunning until the poll below sees the name gone.
        if (platform::SetNamedEvent(stop.objectName, &error, &stop.holder)) {
            stop.outcome = InstanceStop::Outcome::StillRunning;
        } else if (error == ECONNREFUSED) {
            continue; // it ended on its own since it was listed
        } else if (error == EACCES && stop.holder.uid != uid_t(-1) && stop.holder.uid != ::geteuid()) {
            stop.outcome = InstanceStop::Outcome::HeldByOtherUser;
        } else {
            stop.errorCode = error;
        }
        stops.push_back(std::move(stop));
    }

    // The loop scans at least once, even with waitMs 0. Because the deadline is checked after each
    // scan, an instance that ended during the last sleep still counts as Stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const std::vector<std::string> listed = platform::ListNamedEvents(selection.base);
        bool waiting = false;
        for (InstanceStop& stop : stops) {
            if (stop.outcome != InstanceStop::Outcome::StillRunning) continue;
            if (std::find(listed.begin(), listed.end(), stop.objectName) == listed.end())
                stop.outcome = InstanceStop::Outcome::Stopped;
            else
                waiting = true;
        }
        if (!waiting || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kStopPollInterval);
    }
    return stops;
}

bool StopSucceeded(const std::vector<InstanceStop>& stops) {
    // An empty list fails, since nothing was found to stop.
    return !stops.empty() && std::all_of(stops.begin(), stops.end(), [](const InstanceStop& stop) {
        return stop.outcome == InstanceStop::Outcome::Stopped;
    });
}

int StopWaitMs() {
    using platform::registry::Hive;
    const uint32_t seconds =
        platform::registry::ReadDword(Hive::LocalMachine, kProductKey, "StopTimeout").value_or(kDefaultStopWaitSeconds);
    // The seconds are clamped before conversion: 0 gives 1000 ms, 5000 gives 3600000 ms, and a
    // missing value gives 20000 ms.
    return int(std::clamp<uint32_t>(seconds, 1, kMaxStopWaitSeconds) * 1000);
}

} // namespace cmlib

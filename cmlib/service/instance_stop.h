#pragma once
#include "cmlib/service/exclusive_name.h"
#include "platform/named_event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cmlib {

// Which instances of a base a stop request reaches: this user's, named with
// flags; with a display (facts.hasDesktop) those of that display in whichever
// logon session, without one those of every display. The objects of sibling
// bases (base + "-" + something, e.g. a program's other single-instance
// markers) are never instances of base.
struct InstanceSelection {
    std::string base;
    uint32_t flags = 0;
    std::vector<std::string> siblingBases;
};

// The desktop part of objectName when it names a selected instance, else nullopt.
std::optional<std::string> SelectedDesktop(std::string_view objectName, const InstanceSelection& selection,
                                           const ExclusiveNameFacts& facts);

// One running instance a stop request found, and what became of it.
struct InstanceStop {
    enum class Outcome {
        Stopped,         // asked to stop, and gone within the wait
        StillRunning,    // asked to stop, still there when the wait ended
        HeldByOtherUser, // the name is held by another user's process: nothing was sent
        NotReached,      // the request could not be sent (errorCode)
    };
    std::string objectName;
    std::string desktop; // kNoDesktopName for an instance without a display
    platform::NamedEvent::Holder holder;
    Outcome outcome = Outcome::NotReached;
    int errorCode = 0;
};

// Sets the instance event of every selected running instance, then waits up
// to waitMs for them to end (their names to be given up).
std::vector<InstanceStop> StopRunningInstances(const InstanceSelection& selection, const ExclusiveNameFacts& facts,
                                               int waitMs);

// At least one instance was found, and every one found has ended.
bool StopSucceeded(const std::vector<InstanceStop>& stops);

// How long a stop request waits for the instances to end: "StopTimeout"
// (seconds, 1 to 3600) in the product key of the local machine, else 20 s.
int StopWaitMs();

} // namespace cmlib

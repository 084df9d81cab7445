#pragma once
#include "platform/named_event.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace cmlib {

// The instance event marks a running single instance and carries the stop
// request from another process. It is named by the exclusive object name of
// a base identifier, in the namespace of the user (see platform::NamedEvent).

enum class InstanceState {
    Free,            // this process holds the event now (or keeps none): it may run
    Running,         // a process of this user holds it: an instance runs
    HeldByOtherUser, // a process of another user (holder uid -1: unknown) took this user's name
    Failed,          // the event could not be made (errorCode); nothing marks the instance
};

struct InstanceTest {
    InstanceState state = InstanceState::Free;
    std::string objectName;
    platform::NamedEvent::Holder holder; // Running (another process), HeldByOtherUser
    int errorCode = 0;                   // Failed
};

// The instance event test: creates the instance event (manual reset, not
// set) and keeps it for the life of the process, or says who holds it.
InstanceTest TestInstanceEvent(std::string_view base, uint32_t flags);

// TestInstanceEvent, true only when an instance of this user runs.
bool IsInstanceEventRunning(std::string_view base, uint32_t flags);

// The instance event this process created for base/flags, or nullptr when it
// holds none. What "opening the event with all access" gives its own owner.
platform::NamedEvent* OpenOwnInstanceEvent(std::string_view base, uint32_t flags);

} // namespace cmlib

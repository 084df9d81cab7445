#pragma once
#include "platform/named_event.h"

#include <cstdint>
#include <string_view>

namespace cmlib {

// The instance event marks a running single instance and carries the stop
// request from another process. It is named by the exclusive object name of
// a base identifier.

// Creates the instance event (manual reset, not set) and keeps it for the life
// of the process. True when another process already owns it (or may not be
// asked), i.e. an instance is running.
bool IsInstanceEventRunning(std::string_view base, uint32_t flags);

// The instance event this process created for base/flags, or nullptr when it
// holds none. What "opening the event with all access" gives its own owner.
platform::NamedEvent* OpenOwnInstanceEvent(std::string_view base, uint32_t flags);

// Sets the instance event of the running instance; false when none runs.
bool SignalInstanceEvent(std::string_view base, uint32_t flags);

} // namespace cmlib

#include "cmlib/service/instance_event.h"
#include "cmlib/service/exclusive_name.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace cmlib {

namespace {

struct OwnEvents {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<platform::NamedEvent>> events;
};

OwnEvents& Own() {
    // Never destroyed: kept until the process ends, like an open handle.
    static OwnEvents* own = new OwnEvents;
    return *own;
}

} // namespace

bool IsInstanceEventRunning(std::string_view base, uint32_t flags) {
    std::string name = ExclusiveObjectName(base, flags);
    OwnEvents& own = Own();
    std::lock_guard lock(own.lock);
    // This process's own event exists too: a second test reports it running.
    if (own.events.count(name)) return true;
    platform::NamedEvent::Status status;
    int error = 0;
    auto event = platform::NamedEvent::Create(name, platform::ResetMode::Manual, &status, &error);
    if (event) {
        own.events.emplace(name, std::move(event));
        return false;
    }
    return status == platform::NamedEvent::Status::AlreadyExists || error == EACCES || error == EPERM;
}

platform::NamedEvent* OpenOwnInstanceEvent(std::string_view base, uint32_t flags) {
    std::string name = ExclusiveObjectName(base, flags);
    OwnEvents& own = Own();
    std::lock_guard lock(own.lock);
    auto it = own.events.find(name);
    return it == own.events.end() ? nullptr : it->second.get();
}

bool SignalInstanceEvent(std::string_view base, uint32_t flags) {
    return platform::SetNamedEvent(ExclusiveObjectName(base, flags));
}

} // namespace cmlib

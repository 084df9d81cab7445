/*
 * Keeps this process's instance events in one process-wide map keyed by exclusive object name, so
 * that a name is created at most once per process and its event stays alive until exit.
 * TestInstanceEvent either finds the name in the map or creates the event, and turns the creation
 * status into an InstanceState. OpenOwnInstanceEvent reads the same map, and the map's mutex
 * guards every access.
 */
#include "cmlib/service/instance_event.h"
#include "cmlib/service/exclusive_name.h"

#include <unistd.h>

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

// Created means this process now owns the name (Free). Failed, and any status not listed here,
// falls through to Failed.
InstanceState StateOf(platform::NamedEvent::Status status) {
    switch (status) {
    case platform::NamedEvent::Status::Created: return InstanceState::Free;
    case platform::NamedEvent::Status::AlreadyExists: return InstanceState::Running;
    case platform::NamedEvent::Status::HeldByOtherUser: return InstanceState::HeldByOtherUser;
    case platform::NamedEvent::Status::Failed: break;
    }
    return InstanceState::Failed;
}

} // namespace

InstanceTest TestInstanceEvent(std::string_view base, uint32_t flags) {
    InstanceTest test;
    test.objectName = ExclusiveObjectName(base, flags);
    OwnEvents& own = Own();
    // The lock covers both the lookup and the creation, so two threads testing one name cannot
    // both create it.
    std::lock_guard lock(own.lock);
    // This process's own event exists too: a second test reports it running.
    if (own.events.count(test.objectName)) {
        test.state = InstanceState::Running;
        test.holder = {::getpid(), ::geteuid()};
        return test;
    }
    platform::NamedEvent::Status status = platform::NamedEvent::Status::Failed;
    auto event = platform::NamedEvent::Create(test.objectName, platform::ResetMode::Manual, &status, &test.errorCode,
                                              &test.holder);
    test.state = StateOf(status);
    // The map takes ownership of whatever event Create returned. Entries are never erased, so
    // pointers handed out by OpenOwnInstanceEvent stay valid.
    if (event) own.events.emplace(test.objectName, std::move(event));
    return test;
}

bool IsInstanceEventRunning(std::string_view base, uint32_t flags) {
    return TestInstanceEvent(base, flags).state == InstanceState::Running;
}

platform::NamedEvent* OpenOwnInstanceEvent(std::string_view base, uint32_t flags) {
    std::string name = ExclusiveObjectName(base, flags);
    OwnEvents& own = Own();
    std::lock_guard lock(own.lock);
    auto it = own.events.find(name);
    return it == own.events.end() ? nullptr : it->second.get();
}

} // namespace cmlib

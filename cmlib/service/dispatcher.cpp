/*
 * Decides whether a systemd-style manager started the process from its environment, then runs each
 * service entry function in turn.
 */
#include "cmlib/service/dispatcher.h"

#include <cstdlib>

namespace cmlib {

bool StartedByServiceManager() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // An empty value counts as not set.
        return value && *value;
    };
    return set("INVOCATION_ID") || set("NOTIFY_SOCKET");
}

bool StartServiceCtrlDispatcher(const std::vector<ServiceTableEntry>& table) {
    if (!StartedByServiceManager()) return false;
    for (const ServiceTableEntry& entry : table) {
        if (!entry.main) continue;
        std::string name = entry.name;
        // Copying the name gives a writable char*; the array ends with nullptr like argv.
        char* arguments[] = {name.data(), nullptr};
        entry.main(1, arguments);
    }
    return true;
}

} // namespace cmlib

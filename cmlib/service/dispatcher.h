#pragma once
#include "cmlib/service/ntservice.h"

#include <string>
#include <vector>

namespace cmlib {

struct ServiceTableEntry {
    std::string name;
    ntservice::ServiceMain main = nullptr;
};

// Whether a service manager started this process (systemd sets INVOCATION_ID
// or NOTIFY_SOCKET for the processes of its units).
bool StartedByServiceManager();

// Hands the services to the service manager: when it started this process,
// every entry function runs in table order with its name as the only argument,
// and the call returns when they have returned; otherwise it fails at once.
bool StartServiceCtrlDispatcher(const std::vector<ServiceTableEntry>& table);

} // namespace cmlib

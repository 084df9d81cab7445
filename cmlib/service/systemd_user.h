#pragma once
#include "cmlib/service/user_unit.h"

#include <string>

namespace cmlib {

// What an installation command did, in words for the person who ran it.
struct InstallationReport {
    bool ok = false;
    std::string text;
};

// The installation commands of the service host with the user's systemd
// manager (systemctl --user). Each first makes sure the manager answers; on
// a machine without one it says so and does nothing.
//
// Install writes the unit into UserUnitFolder() and enables it, so that the
// service starts with the next graphical session; Uninstall stops and
// disables it and removes the file; Start and Stop act on it now.
InstallationReport InstallUserUnit(const UserUnit& unit);
InstallationReport UninstallUserUnit(const UserUnit& unit);
InstallationReport StartUserUnit(const UserUnit& unit);
InstallationReport StopUserUnit(const UserUnit& unit);

// Where the user's own units live: ${XDG_CONFIG_HOME:-~/.config}/systemd/user/.
std::string UserUnitFolder();

} // namespace cmlib

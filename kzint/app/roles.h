#pragma once
#include "kzint/app/command_line.h"
#include "kzint/app/module.h"

namespace kzint {

// Each role of the program; the result is the process's exit code. A role
// whose single-instance name another user's process holds says so and ends
// with 1; a stop request that stopped nothing (or left the tray instance
// running) says why and ends with 1.
int RunTray(CKZIntModule& module);
int RunSettings(CKZIntModule& module, int page);
int RunStopRequest();
int RunFinder(CKZIntModule& module);

int RunCommand(CKZIntModule& module, const Command& command);

} // namespace kzint

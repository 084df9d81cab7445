#pragma once
#include "kzint/app/command_line.h"
#include "kzint/app/module.h"

namespace kzint {

// Each role of the program; the result is the process's exit code.
int RunTray(CKZIntModule& module);
int RunSettings(int page);
int RunStopRequest();
int RunFinder(CKZIntModule& module);

int RunCommand(CKZIntModule& module, const Command& command);

} // namespace kzint

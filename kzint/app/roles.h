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
// The finder; started as a capture action it shows the action's save mode.
int RunFinder(CKZIntModule& module, const std::optional<CaptureAction>& action = std::nullopt);
// A capture action done in this process (no tray instance took it, or it
// needs the toolkit): the outcome goes to a tray instance if one runs, else
// into a box, which this process keeps open (and the clipboard served) until
// it is closed. 1 when the capture failed or the action is not one.
int RunCapture(CKZIntModule& module, const std::optional<CaptureAction>& action);

int RunCommand(CKZIntModule& module, const Command& command);

} // namespace kzint

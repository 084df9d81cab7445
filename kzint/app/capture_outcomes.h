#pragma once
#include "kzhook/kzhook.h"
#include "kzint/app/tray_notices.h"

namespace kzint {

// A capture component's outcome as a notice; the picture is copied.
TrayNotice NoticeOf(const kzhook_outcome& outcome);

// Puts a notice's picture, if it has one, on the clipboard of this process.
void ServeClipboard(const TrayNotice& notice);

// The outcome listener of the manual capture process: the tray instance
// shows the notice and keeps the clipboard after this process has ended.
// Without a tray instance this process serves the clipboard while it runs
// and shows the notice in a box of its own.
void ForwardOutcomeToTray(void* context, const kzhook_outcome* outcome);

} // namespace kzint

#pragma once
// The CaptureSource setting, without the GUI libraries: the capture action
// that must start fast captures through the source the user chose.
#include <chrono>
#include <string>

namespace glasspane::image {

// Hands the CaptureSource setting of the product key (auto, x11, screencopy,
// portal; auto when missing) and CaptureTimeout (seconds, 1 to 600, default
// 10) to kzlib and returns the line a program logs once at its start: which
// source captures, and why when the setting was not usable.
std::string ApplyCaptureSourceSetting();

// CaptureTimeout as it stands in the product key, for other waits on the
// display server than kzlib's (the stream's X DAMAGE watcher).
std::chrono::milliseconds CaptureTimeoutSetting();

// The source screen captures go through: "x11" (whose changes X DAMAGE
// reports), "screencopy" (the compositor's screen-copy damage) or "portal".
std::string CaptureSourceName();

} // namespace glasspane::image

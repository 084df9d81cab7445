#pragma once
#include <cstdint>

// Resource ids of the integration program; the same ids in every language module.
namespace kzint::ids {

inline constexpr uint32_t kMainDialog = 129;
inline constexpr uint32_t kFinderDialog = 130;
inline constexpr uint32_t kTrayMenu = 128;
inline constexpr uint32_t kProgramIcon = 128;
inline constexpr uint32_t kFinderCursor = 101;
inline constexpr uint32_t kFinderToolEmpty = 106;
inline constexpr uint32_t kFinderToolTarget = 107;

inline constexpr uint32_t kTrayTip = 128;
inline constexpr uint32_t kErrorCaption = 129;
inline constexpr uint32_t kErrorFormat = 130;
inline constexpr uint32_t kStatusCollapsed = 131;
inline constexpr uint32_t kStatusExpanded = 132;
inline constexpr uint32_t kSaveModeDefault = 133;
inline constexpr uint32_t kSaveModeFile = 134;
inline constexpr uint32_t kSaveModePrinter = 135;
inline constexpr uint32_t kSaveModeClipboard = 136;
inline constexpr uint32_t kNoticeCaption = 137;
// The hot keys another program holds: "%s" is the list of their names.
inline constexpr uint32_t kHotKeysHeld = 138;
// Names of the six hot keys as the user knows them, in the table's order.
inline constexpr uint32_t kHotKeyNames = 140;
// What the finder can pick in a Wayland session (after the six hot key names).
inline constexpr uint32_t kFinderWaylandNote = 146;

// Menu commands.
inline constexpr uint32_t kCommandSettings = 32772;
inline constexpr uint32_t kCommandManual = 32773;
inline constexpr uint32_t kCommandExit = 2;

// Controls of the manual capture dialog.
inline constexpr uint32_t kSaveButton = 1;
inline constexpr uint32_t kCloseButton = 2;
inline constexpr uint32_t kStatusToggle = 3;
inline constexpr uint32_t kFinderTool = 1003;
inline constexpr uint32_t kHelpText = 1004;
inline constexpr uint32_t kSaveHint = 1005;
inline constexpr uint32_t kStatusText = 1006;
inline constexpr uint32_t kStatusTopMarker = 1007;
inline constexpr uint32_t kStatusBottomMarker = 1008;
inline constexpr uint32_t kSaveModeList = 1010;

} // namespace kzint::ids

#pragma once
#include <cstdint>

namespace kzhook {

inline constexpr int kPageCount = 2;

// Shows the settings window modally at a page; writes its window id through
// windowOut while it is open and 0 afterwards. True when it was shown.
bool ShowSettings(int page, uint32_t* windowOut);

} // namespace kzhook

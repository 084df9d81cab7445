#pragma once
#include <cstdint>

namespace kzhook {

// 0 capture, 1 integration, 2 automatic service, 3 remote service.
inline constexpr int kPageCount = 4;

// Shows the settings window modally at a page; writes its window id through
// windowOut while it is open and 0 afterwards. True when it was shown.
bool ShowSettings(int page, uint32_t* windowOut);

} // namespace kzhook

#pragma once
#include "cmlib/env/resources.h"

#include <cstdint>
#include <span>

namespace kzcpl {

namespace ids {
inline constexpr uint32_t kAppletIcon = 5;
inline constexpr uint32_t kRegistrationName = 101;
inline constexpr uint32_t kAppletName = 102;
inline constexpr uint32_t kAppletDescription = 103;
} // namespace ids

// The drawn applet icon, shared by the library and its language modules.
std::span<const cmlib::res::Image> AppletIcons();
// The library's own resources (English).
const cmlib::res::ResourceTable& OwnTable();

} // namespace kzcpl

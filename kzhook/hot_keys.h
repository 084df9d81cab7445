#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// The six Print Screen hot keys: registered by the integration program under
// these atom names, interpreted here.
namespace kzhook {

enum HotKeyModifiers : uint32_t { kModAlt = 1, kModControl = 2, kModShift = 4 };
inline constexpr uint32_t kVirtualKeySnapshot = 0x2C;
inline constexpr std::string_view kHotKeyPrefix = "E6A3097D5B184ad2A71C48F3D90B2E65";

struct HotKey {
    std::string_view atomName;
    uint32_t modifiers;
    std::string_view ShortName() const { return atomName.substr(kHotKeyPrefix.size()); }
};

inline constexpr std::array<HotKey, 6> kHotKeys = {{
    {"E6A3097D5B184ad2A71C48F3D90B2E65PrnSc", 0},
    {"E6A3097D5B184ad2A71C48F3D90B2E65Alt+PrnSc", kModAlt},
    {"E6A3097D5B184ad2A71C48F3D90B2E65Ctrl+PrnSc", kModControl},
    {"E6A3097D5B184ad2A71C48F3D90B2E65Ctrl+Alt+PrnSc", kModControl | kModAlt},
    {"E6A3097D5B184ad2A71C48F3D90B2E65Shift+PrnSc", kModShift},
    {"E6A3097D5B184ad2A71C48F3D90B2E65Shift+Alt+PrnSc", kModShift | kModAlt},
}};

// The key word of a hot key message: modifiers low, virtual key high.
constexpr uint32_t HotKeyWord(uint32_t modifiers) { return (kVirtualKeySnapshot << 16) | (modifiers & 0xFFFF); }

} // namespace kzhook

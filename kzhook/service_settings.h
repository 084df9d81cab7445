#pragma once
#include "platform/registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The two services' settings as the settings window edits them (local
// machine hive). The automatic service re-reads its key as soon as a value in
// it changes; the remote service reads its key when it starts.
namespace kzhook {

inline constexpr std::string_view kAutoServiceKey =
    "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzautsvc";
inline constexpr std::string_view kRemoteServiceKey =
    "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzremotesvc";

inline constexpr uint32_t kMaxIntervalSeconds = 7 * 24 * 3600;

// An interval in seconds or a port as typed into the settings window: the
// number, or nullopt when the text is not a whole number in its range
// (1 to kMaxIntervalSeconds, 1 to 65535).
std::optional<uint32_t> IntervalFromText(std::string_view text);
std::optional<uint16_t> PortFromText(std::string_view text);

struct AutoServiceSettings {
    uint32_t intervalSeconds = 60;     // "Timeout"; 0 stored means 60
    std::optional<std::string> folder; // "Folder"; absent: the export folder
    std::string fileTemplate;          // "File"; empty: the service's default
    int format = 4;                    // "Real format type"
    std::string extension = "png";     // "Real format ext"

    static AutoServiceSettings Load();
    // Writes the values that differ from before (an empty folder removes the
    // value, so the export folder applies again): the service is woken only
    // by real changes. False, with *error saying why, when the key can't be
    // written.
    bool SaveChanges(const AutoServiceSettings& before, platform::registry::Error* error) const;
    bool operator==(const AutoServiceSettings&) const = default;
};

struct RemoteServiceSettings {
    uint16_t port = 6013; // "http port"
    bool secure = false;  // "SecureConnect"

    static RemoteServiceSettings Load();
    bool SaveChanges(const RemoteServiceSettings& before, platform::registry::Error* error) const;
    bool operator==(const RemoteServiceSettings&) const = default;
};

} // namespace kzhook

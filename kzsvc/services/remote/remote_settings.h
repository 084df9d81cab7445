#pragma once
#include <cstdint>
#include <string>

namespace kzsvc {

inline constexpr uint16_t kDefaultRemotePort = 6013;

// The remote service's settings as the start reads them.
struct remote_settings {
    uint16_t port = kDefaultRemotePort;
    bool secure = false;
    std::string passPhrase;  // empty: the installation's
};

// Settings key of the service named name (its instance already appended).
std::string RemoteSettingsKeyPath(const std::string& name);

// Reads "SecureConnect", "SecurePassword" (string types only, at most 511
// characters) and "http port" (low 16 bits; 0 keeps the default) from the
// local machine's key; what is missing keeps its default.
remote_settings ReadRemoteSettings(const std::string& keyPath);

} // namespace kzsvc

#pragma once
#include "cmlib/sockets/connection_limits.h"
#include "kzsvc/services/remote/stream/viewer_loop.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kzsvc {

inline constexpr uint16_t kDefaultRemotePort = 6013;

// The remote service's settings as the start reads them.
struct remote_settings {
    uint16_t port = kDefaultRemotePort;
    bool secure = false;
    std::string passPhrase; // empty: the installation's
    // Why a "SecurePassword" was not taken (it sits where every user reads it).
    std::string passPhraseIgnored;
    cmlib::connection_limits limits;
    unsigned long maxThreads = 64;
    size_t screenshotBudgetBytes = size_t(768) << 20;
    uint32_t screenshotWaitMs = 30000;
    // Pictures made at once; 0: one per processor. Each holds its buffers
    // (about 20 MB for a 1920 x 1080 screen) while it is made.
    uint32_t screenshotsAtOnce = 0;
    stream_limits stream;
};

// Settings key of the service named name (its instance already appended).
std::string RemoteSettingsKeyPath(const std::string& name);

// Reads "SecureConnect", "SecurePassword" (string types only, at most 511
// characters) and "http port" (low 16 bits; 0 keeps the default) from the
// local machine's key, and the limits of the connections (time-outs in
// seconds, sizes in bytes, the screenshot budget in MiB, each kept within
// sane bounds); what is missing keeps its default. A pass phrase in the
// machine-wide registry, which every user can read, is not taken.
remote_settings ReadRemoteSettings(const std::string& keyPath);

} // namespace kzsvc

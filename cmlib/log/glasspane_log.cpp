/*
 * Reads the log settings from the local machine's product key: the level, and four limits, each
 * clamped to its own range over a default log_limits. A missing key, or a value that isn't a
 * 32-bit number, leaves the default in place.
 */
#include "cmlib/log/glasspane_log.h"
#include "cmlib/env/module_environment.h"
#include "platform/registry.h"

#include <algorithm>

namespace glasspane {

namespace {

using platform::registry::Key;

std::optional<Key> ProductKey() {
    using namespace platform::registry;
    return Key::Open(Hive::LocalMachine, cmlib::kProductKey, Access::Read);
}

std::optional<uint32_t> Number(const std::optional<Key>& key, const char* name) {
    if (!key) return std::nullopt;
    auto value = key->Query(name);
    return value ? value->AsDword() : std::nullopt;
}

struct limit_setting {
    const char* name;
    uint32_t cmlib::log_limits::*member;
    uint32_t lowest, highest;
};

// Defaults come from log_limits itself.
const limit_setting kLimitSettings[] = {
    {"LogRepeatSeconds", &cmlib::log_limits::repeatIntervalSeconds, 0, 24 * 60 * 60},
    {"LogRepeatLines", &cmlib::log_limits::repeatLinesWritten, 1, 1000},
    {"LogMaxKB", &cmlib::log_limits::fileCapKiB, 1, 4 * 1024 * 1024 - 1},
    {"LogKeptFiles", &cmlib::log_limits::keptFiles, 0, 99},
};

} // namespace

uint32_t CLog::GetLogLevel() { return Number(ProductKey(), "LogLevel").value_or(1); }

cmlib::log_limits CLog::GetLogLimits() {
    cmlib::log_limits limits;
    const auto key = ProductKey();
    // The key is opened once for all four settings. Example: LogMaxKB 0 becomes 1, and
    // LogRepeatLines 5000 becomes 1000.
    for (const limit_setting& setting : kLimitSettings)
        if (auto number = Number(key, setting.name))
            limits.*setting.member = std::clamp(*number, setting.lowest, setting.highest);
    return limits;
}

} // namespace glasspane

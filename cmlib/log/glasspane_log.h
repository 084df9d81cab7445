#pragma once
#include "cmlib/log/log.h"

namespace glasspane {

// The programs' log: level from "LogLevel" in the product key of the local
// machine (1 when missing or not a 32-bit number), limits from the values
// beside it, folders from the bound module environment.
class CLog : public cmlib::CLog {
public:
    explicit CLog(cmlib::CModuleEnvironment* environment = nullptr) : environment_(environment) {}
    ~CLog() override = default;

    void SetEnvironment(cmlib::CModuleEnvironment* environment) noexcept { environment_ = environment; }
    cmlib::CModuleEnvironment* GetEnvironment() override { return environment_; }
    uint32_t GetLogLevel() override;
    // "LogRepeatSeconds", "LogRepeatLines", "LogMaxKB", "LogKeptFiles": each
    // its default when missing or not a 32-bit number, else kept in its range.
    cmlib::log_limits GetLogLimits() override;

private:
    cmlib::CModuleEnvironment* environment_;
};

} // namespace glasspane

#include "cmlib/log/glasspane_log.h"
#include "cmlib/env/module_environment.h"
#include "platform/registry.h"

namespace glasspane {

uint32_t CLog::GetLogLevel() {
    using namespace platform::registry;
    auto key = Key::Open(Hive::LocalMachine, cmlib::kProductKey, Access::Read);
    if (!key) return 1;
    auto value = key->Query("LogLevel");
    if (!value) return 1;
    return value->AsDword().value_or(1);
}

} // namespace glasspane

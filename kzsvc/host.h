#pragma once
#include "cmlib/env/language_manager.h"
#include "cmlib/env/module_environment.h"
#include "cmlib/env/resources.h"
#include "cmlib/log/glasspane_log.h"
#include "cmlib/service/ntservice_mgr.h"
#include "platform/waitable.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The service host's process-wide objects and the small pieces both services share.
namespace kzsvc {

cmlib::LanguageManager& LanguageModule();
cmlib::CModuleEnvironment& Environment();
glasspane::CLog& Log();
// The program's own resource table as a module.
const cmlib::res::ResourceModule& OwnModule();
// The language module the start-up loaded, when one was.
std::optional<cmlib::res::ResourceModule>& LoadedResourceModule();
// Set only while the command line runs.
cmlib::ntservice_mgr*& CurrentServiceManager();

// Makes the loaded language module, if any, the resource instance again.
void ReapplyResourceModule();

// The body of a service's entry function under the service dispatcher: logs
// "Starting service: %s, DBUID: %s\n" for the service of that name id.
void LogServiceStart(uint32_t nameId);

// The switch that starts the program as a service's tray host (an internal
// command: kzsvc /trayhost RESOURCE-ID, its socket at cmlib::kTrayChannelFd).
inline constexpr std::string_view kTrayHostSwitch = "/trayhost";

// Waits for the kill event or the stop event (the instance event another
// process sets with /ds; may be null). The stop event closes the service's
// hidden window. Returns 0.
uint32_t WatchStopRequest(cmlib::ntservice& service, platform::Waitable& killEvent, platform::Waitable* stopEvent);

} // namespace kzsvc

#include "kzsvc/host.h"
#include "kzsvc/resources/kzsvc_resources.h"
#include "platform/event.h"
#include "platform/process.h"

namespace kzsvc {

namespace {
// Created before the entry point runs and destroyed after it returns, in this
// order: the log closes (with its banner) before the environment goes.
cmlib::LanguageManager languageModule;
cmlib::CModuleEnvironment environment;
// A connection thread given up at the stop may still write when the process
// ends: the log only shuts (closing banner, file closed for good) and is never
// destroyed under it.
struct ShutAtExit {
    glasspane::CLog& log = *new glasspane::CLog;
    ~ShutAtExit() { log.Shutdown(); }
} processLog;
std::optional<cmlib::res::ResourceModule> loadedModule;
cmlib::ntservice_mgr* currentManager = nullptr;
} // namespace

cmlib::LanguageManager& LanguageModule() { return languageModule; }

cmlib::CModuleEnvironment& Environment() { return environment; }

glasspane::CLog& Log() { return processLog.log; }

const cmlib::res::ResourceModule& OwnModule() {
    static const cmlib::res::ResourceModule own(platform::ProgramPath(), &res::OwnTable());
    return own;
}

std::optional<cmlib::res::ResourceModule>& LoadedResourceModule() { return loadedModule; }

cmlib::ntservice_mgr*& CurrentServiceManager() { return currentManager; }

void ReapplyResourceModule() {
    if (loadedModule) cmlib::res::SetResourceInstance(*loadedModule);
}

void LogServiceStart(uint32_t nameId) {
    std::string baseName = cmlib::res::ResourceInstance().StringOr(nameId);
    cmlib::ntservice_mgr* manager = currentManager;
    if (!manager) return;
    auto it = manager->Services().find(baseName);
    if (it == manager->Services().end()) return;
    Log().Information("Starting service: %s, DBUID: %s\n", baseName.c_str(), it->second->InstanceName().c_str());
}

uint32_t WatchStopRequest(cmlib::ntservice& service, platform::Waitable& killEvent, platform::Waitable* stopEvent) {
    int fired = stopEvent ? platform::WaitForAny({&killEvent, stopEvent}, -1) : platform::WaitForAny({&killEvent}, -1);
    if (fired == 1) service.PostCloseRequest();
    return 0;
}

} // namespace kzsvc

// kzcpl.cpl: the control panel applet that opens the integration program's
// settings.
#include "cmlib/env/language_manager.h"
#include "cmlib/env/module_environment.h"
#include "kzcpl/cpl.h"
#include "kzcpl/cpl_applet_mgr.h"
#include "kzcpl/desktop_entry.h"
#include "kzcpl/kzcpl_resources.h"
#include "kzint/launch/start_kzint.h"
#include "platform/process.h"

namespace {

// The table has one row: GETCOUNT reports 1, and inquiries are answered for index 0.
constexpr cmlib::CplAppletRow kApplets[] = {
    {kzcpl::ids::kAppletIcon, kzcpl::ids::kAppletName, kzcpl::ids::kAppletDescription, 0},
};

// The library's module: its environment and resource modules.
struct CThisCplModule {
    cmlib::CModuleEnvironment Environment;
    cmlib::LanguageManager Language;
};

// Built on first call, which may come from LoadLibrary while the library is loading.
CThisCplModule& ThisModule() {
    static CThisCplModule module;
    return module;
}

class CKZCplMgr final : public cmlib::CCplAppletMgrHelper {
public:
    // The base is built before registry_, so the base constructor may only store the reference
    // here, not use it.
    CKZCplMgr() : CCplAppletMgrHelper(kApplets, kInquiryExtended, registry_) {}

    // Opens the settings with /p 0, whatever applet index the host passes.
    void OpenApplet(uint32_t) override { kzint::StartKzint(ThisModule().Environment, {"/p", "0"}); }
    int32_t RegistrationNameId() const override { return kzcpl::ids::kRegistrationName; }

private:
    // Uses the same program and arguments as OpenApplet. The callback is read only when Register
    // asks for it, after LoadLibrary has set up the environment.
    kzcpl::DesktopEntryRegistry registry_{[] {
        return std::vector<std::string>{kzint::KzintPath(ThisModule().Environment), "/p", "0"};
    }};
};

CKZCplMgr& Manager() {
    static CKZCplMgr manager;
    return manager;
}

// Process attach: the environment and language module of the library's own folder.
__attribute__((constructor)) void LoadLibrary() {
    // The path of the shared object that holds CPlApplet, found from that function's address.
    // Empty when it can't be found.
    std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&CPlApplet));
    CThisCplModule& module = ThisModule();
    module.Environment.Init(path.empty() ? nullptr : path.c_str(), std::string(cmlib::kEnvironmentKey).c_str());
    if (path.empty()) return; // no module: registration answers E_POINTER
    cmlib::res::ResourceModule library(path, &kzcpl::OwnTable());
    // Strings come from the library itself unless a language module loads in its place.
    cmlib::res::ResourceModule resources = library;
    if (auto loaded = module.Language.LoadResourceModule(library)) {
        module.Language.SetResourceInstance(*loaded);
        resources = *loaded;
    }
    // Hands both modules to the manager, which reads names, descriptions and icons from them.
    Manager().SetModules(library, resources);
}

} // namespace

extern "C" {

KZCPL_API intptr_t CPlApplet(cpl_window window, uint32_t message, intptr_t param1, intptr_t param2) {
    try {
        // Exceptions stop here, at the C boundary, and the call answers 0.
        return Manager().Dispatch(window, message, param1, param2);
    } catch (...) {
        return 0;
    }
}

KZCPL_API int32_t DllRegisterServer(void) {
    try {
        // Any exception becomes E_FAIL.
        return Manager().Register();
    } catch (...) {
        return cmlib::kEFail;
    }
}

KZCPL_API int32_t DllUnregisterServer(void) {
    try {
        return Manager().Unregister();
    } catch (...) {
        return cmlib::kEFail;
    }
}

} // extern "C"

#include "cmlib/env/language_manager.h"
#include "cmlib/env/install_layout.h"
#include "cmlib/env/module_environment.h"
#include "platform/registry.h"

#include <algorithm>
#include <cctype>

namespace cmlib {

namespace {

constexpr size_t kMaxCodeBytes = 200;

// The code becomes part of a file name that gets loaded as code: nothing but
// letters, digits, '-' and '_' may reach the path.
bool IsPlainCode(const std::string& code) {
    return std::all_of(code.begin(), code.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

} // namespace

std::string LanguageManager::LanguageModulePath(const std::string& modulePath, const std::string& code) {
    size_t slash = modulePath.rfind('/');
    size_t dot = modulePath.rfind('.');
    bool dotInFileName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string base = dotInFileName ? modulePath.substr(0, dot) : modulePath;
    // An installed program keeps its language modules with the suite's modules.
    if (slash != std::string::npos)
        base = SuiteModuleFolder(std::string_view(modulePath).substr(0, slash + 1)) + base.substr(slash + 1);
    return base + "." + code + ".rll";
}

std::optional<res::ResourceModule> LanguageManager::LoadResourceModule(const res::ResourceModule& module) {
    using namespace platform::registry;
    LanguageCode.clear();
    if (auto key = Key::Create(Hive::CurrentUser, kProductKey)) {
        if (auto value = key->Query("deflang")) LanguageCode = value->AsText().substr(0, kMaxCodeBytes);
    } else if (auto readOnly = Key::Open(Hive::CurrentUser, kProductKey, Access::Read)) {
        if (auto value = readOnly->Query("deflang")) LanguageCode = value->AsText().substr(0, kMaxCodeBytes);
    }
    if (LanguageCode.empty()) return module;
    if (!IsPlainCode(LanguageCode)) return std::nullopt;
    return res::ResourceModule::Load(LanguageModulePath(module.Path(), LanguageCode));
}

} // namespace cmlib

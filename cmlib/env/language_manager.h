#pragma once
#include "cmlib/env/resources.h"

#include <optional>
#include <string>

namespace cmlib {

// A module object of the program that knows its resource instance.
template <typename T>
class CRegModuleT {
public:
    virtual ~CRegModuleT() = default;
    const res::ResourceModule& GetResourceInstance() const { return resourceInstance_; }
    void SetResourceInstance(const res::ResourceModule& module) {
        resourceInstance_ = module;
        res::SetResourceInstance(module);
    }

private:
    res::ResourceModule resourceInstance_;
};

// Chooses the language module named by "deflang" in the current user's product key.
class LanguageManager : public CRegModuleT<LanguageManager> {
public:
    ~LanguageManager() override = default;

    // Returns the module itself when no language is set, the loaded language
    // module NAME.CODE.rll beside it (an installed program's: among the
    // installation's modules), or nullopt when that can't be loaded.
    std::optional<res::ResourceModule> LoadResourceModule(const res::ResourceModule& module);
    // The file a module and language code select.
    static std::string LanguageModulePath(const std::string& modulePath, const std::string& code);

    std::string LanguageCode;
};

} // namespace cmlib

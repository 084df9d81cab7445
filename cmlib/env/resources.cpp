/*
 * Looks up resources by numeric id in a module's table. The table either lies in the program
 * itself or comes from a shared object opened with dlopen and asked through its exported function.
 * Each lookup returns nothing when the module has no table.
 */
#include "cmlib/env/resources.h"

#include <dlfcn.h>

#include <algorithm>

namespace cmlib::res {

std::optional<ResourceModule> ResourceModule::Load(const std::string& path) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    auto table = reinterpret_cast<TableFunction>(::dlsym(library, kTableSymbol));
    const ResourceTable* resources = table ? table() : nullptr;
    // A library without the table, or whose function returns null, is closed again. A successful
    // load keeps its handle open.
    if (!resources) {
        ::dlclose(library);
        return std::nullopt;
    }
    return ResourceModule(path, resources, library);
}

std::optional<std::string> ResourceModule::String(uint32_t id) const {
    if (!table_) return std::nullopt;
    // Linear scan; when ids repeat, the first entry wins.
    for (const StringEntry& entry : table_->strings)
        if (entry.id == id) return std::string(entry.text);
    return std::nullopt;
}

std::string ResourceModule::StringOr(uint32_t id, std::string_view fallback) const {
    auto text = String(id);
    return text ? *text : std::string(fallback);
}

namespace {
template <typename T>
const T* FindById(std::span<const T> items, uint32_t id) {
    auto it = std::find_if(items.begin(), items.end(), [id](const T& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}
} // namespace

const Menu* ResourceModule::FindMenu(uint32_t id) const { return table_ ? FindById(table_->menus, id) : nullptr; }

const Dialog* ResourceModule::FindDialog(uint32_t id) const { return table_ ? FindById(table_->dialogs, id) : nullptr; }

std::span<const Image> ResourceModule::FindIcon(uint32_t id) const {
    if (!table_) return {};
    auto first =
        std::find_if(table_->icons.begin(), table_->icons.end(), [id](const Image& image) { return image.id == id; });
    // Only the contiguous run that starts at the first match is returned. No match gives an empty
    // span.
    auto last = std::find_if(first, table_->icons.end(), [id](const Image& image) { return image.id != id; });
    return std::span<const Image>(first, last);
}

const Image* ResourceModule::FindBitmap(uint32_t id) const { return table_ ? FindById(table_->bitmaps, id) : nullptr; }

const Image* ResourceModule::FindCursor(uint32_t id) const { return table_ ? FindById(table_->cursors, id) : nullptr; }

namespace {
ResourceModule& Instance() {
    // Default-constructed, so before SetResourceInstance this is a module that converts to false.
    static ResourceModule instance;
    return instance;
}
} // namespace

// Assigns in place, so references taken earlier from ResourceInstance see the new module.
void SetResourceInstance(const ResourceModule& module) { Instance() = module; }

const ResourceModule& ResourceInstance() { return Instance(); }

} // namespace cmlib::res

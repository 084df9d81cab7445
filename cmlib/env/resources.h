#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Resource tables: every program, library and language module carries one
// table of strings, menus, dialog templates, icons and bitmaps under the
// numeric ids the programs use. A language module is a shared object that
// exports the same kind of table.
namespace cmlib::res {

struct StringEntry {
    uint32_t id;
    const char* text;
};

enum MenuFlags : uint32_t {
    MenuDefault = 1, // shown bold, run on a double click
    MenuSeparator = 2,
    MenuPopupBegin = 4, // the following items up to the matching end form a sub-menu
    MenuPopupEnd = 8,
    MenuGrayed = 16,
};

struct MenuItem {
    uint32_t id;      // command id; 0 for separators and pop-up markers
    const char* text; // with '&' before the mnemonic
    uint32_t flags;
};

struct Menu {
    uint32_t id;
    std::span<const MenuItem> items;
};

// One control of a dialog template; the rectangle is in dialog units.
struct DialogControl {
    uint32_t id;
    const char*
        kind; // "BUTTON", "DEFPUSHBUTTON", "LTEXT", "CTEXT", "EDITTEXT", "ICON", "GROUPBOX", "CHECKBOX", "STATIC", ...
    const char* text;
    int x, y, width, height;
    uint32_t style;
};

struct Dialog {
    uint32_t id;
    const char* caption;
    const char* fontFace;
    int fontPointSize;
    int width, height; // dialog units
    uint32_t style;
    std::span<const DialogControl> controls;
};

// An image resource: PNG bytes, one per size for icons.
struct Image {
    uint32_t id;
    int size; // edge in pixels for icons, 0 for bitmaps
    std::span<const unsigned char> png;
};

struct ResourceTable {
    std::span<const StringEntry> strings;
    std::span<const Menu> menus;
    std::span<const Dialog> dialogs;
    std::span<const Image> icons; // several entries of one id: the sizes of one icon
    std::span<const Image> bitmaps;
    std::span<const Image> cursors;
};

// The symbol a language module exports.
inline constexpr const char* kTableSymbol = "glasspane_resource_table";
using TableFunction = const ResourceTable* (*)();

// A module that holds resources: the program's own table, or a loaded
// language module (which stays loaded for the life of the process).
class ResourceModule {
public:
    ResourceModule() = default;
    ResourceModule(std::string path, const ResourceTable* table, void* library = nullptr)
        : path_(std::move(path)), table_(table), library_(library) {}

    // Loads NAME as a language module; nullopt when it can't be loaded or has no table.
    static std::optional<ResourceModule> Load(const std::string& path);

    const std::string& Path() const noexcept { return path_; }
    const ResourceTable* Table() const noexcept { return table_; }
    bool IsLoadedLibrary() const noexcept { return library_ != nullptr; }
    explicit operator bool() const noexcept { return table_ != nullptr; }

    std::optional<std::string> String(uint32_t id) const;
    std::string StringOr(uint32_t id, std::string_view fallback = {}) const;
    const Menu* FindMenu(uint32_t id) const;
    const Dialog* FindDialog(uint32_t id) const;
    // Every size of the icon with this id, smallest first as stored.
    std::span<const Image> FindIcon(uint32_t id) const;
    const Image* FindBitmap(uint32_t id) const;
    const Image* FindCursor(uint32_t id) const;

private:
    std::string path_;
    const ResourceTable* table_ = nullptr;
    void* library_ = nullptr;
};

// Process-wide "resource instance": the module UI code loads its resources from.
void SetResourceInstance(const ResourceModule& module);
const ResourceModule& ResourceInstance();

} // namespace cmlib::res

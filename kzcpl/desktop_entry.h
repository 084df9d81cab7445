#pragma once
#include "kzcpl/cpl_applet_mgr.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kzcpl {

// The Linux form of the control panel's list of applets: one desktop entry
// per registered applet in $XDG_DATA_HOME/applications (the settings
// category of the desktop's menus), with its icon beside the theme's icons.
class DesktopEntryRegistry final : public cmlib::CplRegistry {
public:
    // command: the program and arguments that open the applet.
    explicit DesktopEntryRegistry(std::function<std::vector<std::string>()> command);

    bool Register(const std::string& name, const std::string& libraryPath, const std::string& appletName,
                  const std::string& description, const cmlib::res::Image* icon) override;
    bool Unregister(const std::string& name) override;

    // Where the entry of a registration name lives; nullopt without a data folder.
    static std::optional<std::string> EntryPath(const std::string& name);
    static std::optional<std::string> IconPath(const std::string& name, int size);

private:
    std::function<std::vector<std::string>()> command_;
};

// One argument of a desktop entry's Exec key, quoted and escaped so that any
// path reaches the program unchanged; nullopt for text it can't carry.
std::optional<std::string> ExecArgument(const std::string& argument);

} // namespace kzcpl

#pragma once
#include "cmlib/env/language_manager.h"
#include "cmlib/env/module_environment.h"
#include "cmlib/env/resources.h"

#include <memory>
#include <string>
#include <string_view>

namespace cmlib::ui {
class ApplicationModule;
} // namespace cmlib::ui

namespace kzint {

// Base names of the program's single-instance events.
inline constexpr std::string_view kInstanceBase = "9B47E2C05D6A4e38B0F19A7E3C58D214";
inline constexpr std::string_view kSettingsBase = "9B47E2C05D6A4e38B0F19A7E3C58D214-set";
inline constexpr std::string_view kFinderBase = "9B47E2C05D6A4e38B0F19A7E3C58D214-finder";

// The program's module: its environment (filled at construction from the
// program file and the Environment key) and, for the roles with windows,
// the Qt application and the language resource module.
class CKZIntModule {
public:
    CKZIntModule();
    ~CKZIntModule();
    CKZIntModule(const CKZIntModule&) = delete;
    CKZIntModule& operator=(const CKZIntModule&) = delete;

    // Starts the Qt application and makes the language module (or the
    // program's own resources) the resource instance. False when there is no
    // X display to show windows on.
    bool InitUserInterface();

    // The error message box: caption string 129, text from format string 130
    // with the given text put in, warning icon, no owner. Without a display
    // the text goes to the standard error output.
    void ShowError(const std::string& text) const;

    static const cmlib::res::ResourceModule& OwnModule();

    cmlib::CModuleEnvironment Environment;

private:
    cmlib::LanguageManager language_;
    std::unique_ptr<cmlib::ui::ApplicationModule> application_;
};

// Puts text into a message format in place of its first "%s" ("%%" gives "%");
// other conversions stay as they are, so a format from a language module can't
// read arguments that aren't there. Formats of 3072 characters or more are
// shown as they are.
std::string FormatMessageText(std::string_view format, std::string_view text);

} // namespace kzint

/*
 * Loads and saves the capture component's per-user settings in the current-user registry hive, and
 * turns the stored folder and print file into paths that can be used. Load starts from the
 * struct's defaults and replaces each value only when it is present and valid. Save writes every
 * capture value under kSettingsKey, but writes the icon flag under the integration program's key
 * only when it differs from what is stored there. TargetFolder falls back to the module
 * environment's export folder when no folder is set. ExpandHome takes the home folder from HOME,
 * else from the password database.
 */
#include "kzhook/hook_settings.h"
#include "cmlib/env/module_environment.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kzhook {

namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

// An empty folder stays empty rather than becoming "/".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

// Numbers not listed here, such as 2 or 5, give an empty view, and Load uses that to reject a
// stored format.
std::string_view FormatExtension(int format) {
    switch (format) {
    case 1: return "bmp";
    case 3: return "jpg";
    case 4: return "png";
    case 6: return "tif";
    default: return {};
    }
}

// A missing or invalid value keeps its default. For example, a stored Destination of 3 is above
// Clipboard (2), so File stays.
HookSettings HookSettings::Load() {
    HookSettings settings;
    if (auto folder = platform::registry::ReadText(Hive::CurrentUser, kSettingsKey, "Folder"))
        settings.folder = *folder;
    if (auto format = platform::registry::ReadDword(Hive::CurrentUser, kSettingsKey, "Format");
        format && !FormatExtension(int(*format)).empty())
        settings.format = int(*format);
    if (auto destination = platform::registry::ReadDword(Hive::CurrentUser, kSettingsKey, "Destination");
        destination && *destination <= uint32_t(Destination::Clipboard))
        settings.destination = Destination(*destination);
    if (auto printer = platform::registry::ReadText(Hive::CurrentUser, kSettingsKey, "Printer"))
        settings.printer = *printer;
    if (auto file = platform::registry::ReadText(Hive::CurrentUser, kSettingsKey, "Print to file"))
        settings.printFile = *file;
    if (auto show = platform::registry::ReadDword(Hive::CurrentUser, kIntegrationKey, kShowIconValue))
        settings.showIcon = *show != 0;
    return settings;
}

// The && chain stops at the first failed write, so later capture values are skipped, but the icon
// flag is still tried.
bool HookSettings::Save() const {
    auto key = Key::Create(Hive::CurrentUser, kSettingsKey);
    if (!key) return false;
    bool ok = key->Set(Value::Text("Folder", folder)) && key->Set(Value::Number("Format", uint32_t(format))) &&
              key->Set(Value::Number("Destination", uint32_t(destination))) &&
              key->Set(Value::Text("Printer", printer)) && key->Set(Value::Text("Print to file", printFile));
    // Written only when it changes, so that the tray instance is not woken for nothing.
    auto current = platform::registry::ReadDword(Hive::CurrentUser, kIntegrationKey, kShowIconValue);
    // A missing value counts as a change, so the flag is written the first time.
    if (!current || (*current != 0) != showIcon) {
        auto integration = Key::Create(Hive::CurrentUser, kIntegrationKey);
        // `ok` comes last so the integration write happens even when an earlier write failed.
        ok = integration && integration->Set(Value::Number(std::string(kShowIconValue), showIcon ? 1 : 0)) && ok;
    }
    return ok;
}

// Only a bare "~" or a leading "~/" is expanded; "~name" is returned unchanged. Example: with HOME
// set to "/home/a/", the trailing slash is dropped and "~/x" becomes "/home/a" + "/x". With
// neither HOME nor a passwd home directory, the path comes back unchanged.
std::string ExpandHome(std::string_view path) {
    if (path != "~" && !path.starts_with("~/")) return std::string(path);
    const char* home = std::getenv("HOME");
    std::string base = home && *home ? home : "";
    if (base.empty())
        if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) base = entry->pw_dir;
    if (base.empty()) return std::string(path);
    if (base.back() == '/') base.pop_back();
    return base + std::string(path.substr(1));
}

std::string HookSettings::PrintFilePath() const { return ExpandHome(printFile); }

std::string HookSettings::TargetFolder() const {
    if (!folder.empty()) return WithSlash(ExpandHome(folder));
    // The environment is built from the path of the module that holds FormatExtension, which is
    // this component's own module.
    cmlib::CModuleEnvironment environment(
        platform::ModulePathOf(reinterpret_cast<const void*>(&FormatExtension)).c_str(),
        std::string(cmlib::kEnvironmentKey).c_str());
    return WithSlash(environment.ExportFolder);
}

} // namespace kzhook

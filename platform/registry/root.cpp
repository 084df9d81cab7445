#include "platform/registry.h"

#include "platform/registry/names.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::registry {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

} // namespace

std::string RootFolder() {
    std::string root = Env("GLASSPANE_REGISTRY");
    if (!root.empty()) return root;
    std::string config = Env("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (config.empty() || config.front() != '/') config = HomeFolder() + "/.config";
    return config + "/glasspane/registry";
}

std::string_view HiveName(Hive hive) { return hive == Hive::LocalMachine ? "HKLM" : "HKCU"; }

std::string_view HiveLongName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::optional<KeyName> ParseKeyName(std::string_view name) {
    size_t cut = name.find('\\');
    std::string_view head = name.substr(0, cut);
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        if (detail::SameName(head, HiveName(hive)) || detail::SameName(head, HiveLongName(hive))) {
            KeyName key{hive, {}};
            if (cut != std::string_view::npos) key.path = name.substr(cut + 1);
            return key;
        }
    }
    return std::nullopt;
}

std::optional<Hive> ParseHive(std::string_view name) {
    if (auto key = ParseKeyName(name)) return key->hive;
    return std::nullopt;
}

} // namespace platform::registry

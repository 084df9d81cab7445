/*
 * Locates the folders that hold each hive and reads hive names. The per-user root comes from
 * GLASSPANE_REGISTRY or the config folder. HKLM switches to the system-wide folder only when that
 * variable is unset and the folder exists. ParseKeyName accepts both the short and the long hive
 * names.
 */
#include "platform/registry.h"

#include "platform/process.h"
#include "platform/registry/names.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform::registry {

namespace {

constexpr const char* kSystemRoot = "/etc/glasspane/registry";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SharedHiveFolder() { return SystemRootFolder() + "/" + std::string(HiveName(Hive::LocalMachine)); }

} // namespace

// An XDG_CONFIG_HOME of /cfg gives /cfg/glasspane/registry. If ConfigFolder has no value, the root
// is /glasspane/registry.
std::string RootFolder() {
    std::string root = Env("GLASSPANE_REGISTRY");
    if (!root.empty()) return root;
    return platform::ConfigFolder().value_or("/") + "glasspane/registry";
}

std::string SystemRootFolder() {
    std::string root = Env("GLASSPANE_SYSTEM_REGISTRY");
    return root.empty() ? kSystemRoot : root;
}

// Setting GLASSPANE_REGISTRY keeps HKLM private too, so a process pointed at its own root never
// uses the system folder.
bool IsSharedHive(Hive hive) {
    return hive == Hive::LocalMachine && Env("GLASSPANE_REGISTRY").empty() && IsFolder(SharedHiveFolder());
}

std::string HiveFolder(Hive hive) {
    if (IsSharedHive(hive)) return SharedHiveFolder();
    return RootFolder() + "/" + std::string(HiveName(hive));
}

std::string_view HiveName(Hive hive) { return hive == Hive::LocalMachine ? "HKLM" : "HKCU"; }

std::string_view HiveLongName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Only the part before the first backslash is matched, whole and without case. So HKLMX\Software
// fails, and HKCU alone gives an empty path.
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

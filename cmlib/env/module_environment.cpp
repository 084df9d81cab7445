/*
 * Builds a program's view of its folders. Init splits the module path and sets the user folders.
 * It then reads the Environment values, machine hive first and user hive second, into one
 * name-sorted map and expands each value in place. Only after that does it derive the named
 * folders from the map. ApplyNamedFolders relies on this order, because it reads values that are
 * already expanded and end in '/'.
 */
#include "cmlib/env/module_environment.h"
#include "cmlib/env/install_layout.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace cmlib {

namespace {

// Registry value names are cut to this many characters, and value data to kMaxValueData, before
// they enter the map.
constexpr size_t kMaxValueName = 511;
constexpr size_t kMaxValueData = 2047;

// An empty path stays empty, which lets userFolder notice a missing folder and fall back.
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

} // namespace

CModuleEnvironment::CModuleEnvironment() { Init(nullptr, nullptr); }

CModuleEnvironment::CModuleEnvironment(const char* modulePath, const char* keyPath) { Init(modulePath, keyPath); }

void CModuleEnvironment::Init(const char* modulePath, const char* keyPath) {
    ComputerName = "localhost";
    UserName = "???";

    ModulePath = modulePath ? std::string(modulePath) : platform::ProgramPath();
    // Cleared first, so a path without '/' leaves all three empty even after an earlier Init with
    // a full path.
    ModuleFileName.clear();
    ModuleBaseName.clear();
    ModuleFolder.clear();
    // Example: "/opt/gp/bin/kzint.bin" gives the file "kzint.bin", the base "kzint" (cut at the
    // last dot) and the folder "/opt/gp/bin/".
    if (size_t slash = ModulePath.rfind('/'); slash != std::string::npos) {
        ModuleFileName = ModulePath.substr(slash + 1);
        size_t dot = ModuleFileName.rfind('.');
        ModuleBaseName = dot == std::string::npos ? ModuleFileName : ModuleFileName.substr(0, dot);
        ModuleFolder = ModulePath.substr(0, slash + 1);
    }

    const std::string temp = platform::TempFolder();
    // A missing user folder becomes the temporary folder. Only if that is empty does RootFolder
    // stand in, and at this point RootFolder still holds its value from any earlier Init (empty on
    // the first call).
    auto userFolder = [&](const std::optional<std::string>& folder) {
        std::string value = WithSlash(folder.value_or(temp));
        return value.empty() ? RootFolder : value;
    };
    MyDocumentsFolder = userFolder(platform::DocumentsFolder());
    AppDataFolder = userFolder(platform::DataFolder());
    // These are seeded before the hives are read. A hive value with the same name replaces the map
    // entry, but these two members keep the platform's folders.
    Environment["MYDOCS"] = MyDocumentsFolder;
    Environment["APPDATA"] = AppDataFolder;

    // A name present in both hives ends up with the user's text.
    if (keyPath) {
        ReadHive(int(platform::registry::Hive::LocalMachine), keyPath);
        ReadHive(int(platform::registry::Hive::CurrentUser), keyPath);
    }

    // Name order; each value sees the earlier ones already expanded.
    for (auto& [name, value] : Environment) value = WithSlash(ExpandHomeFolder(ExpandValue(value, true)));

    // Runs after expansion, so every named folder taken from the map already ends in '/'.
    ApplyNamedFolders();

    TempFolder = temp;
    if (auto name = platform::ComputerName()) ComputerName = *name;
    if (auto name = platform::UserName()) UserName = *name;
}

void CModuleEnvironment::ReadHive(int hive, const char* keyPath) {
    using namespace platform::registry;
    auto key = Key::Open(Hive(hive), keyPath, Access::Read);
    if (!key) return;
    for (size_t index = 0;; ++index) {
        auto value = key->Enum(index);
        if (!value) break;
        std::string name = value->name.substr(0, kMaxValueName);
        Environment[name] = value->AsText().substr(0, kMaxValueData);
    }
}

void CModuleEnvironment::ApplyNamedFolders() {
    struct Named {
        const char* name;
        std::string CModuleEnvironment::*field;
        std::string CModuleEnvironment::*base;
        const char* suffix;
    };
    using E = CModuleEnvironment;
    // In this order: later defaults build on earlier results.
    static const Named folders[] = {
        {"FOLDER_ROOT", &E::RootFolder, &E::ModuleFolder, ""},
        {"FOLDER_BIN", &E::BinFolder, &E::RootFolder, ""},
        {"FOLDER_LOG", &E::LogFolder, &E::RootFolder, "log/"},
        {"FOLDER_EXPORT", &E::ExportFolder, &E::RootFolder, "export/"},
        {"FOLDER_PLUGIN", &E::PluginFolder, &E::BinFolder, "plugins/"},
        {"FOLDER_ETC", &E::EtcFolder, &E::RootFolder, "etc/"},
        {"FOLDER_SHARED", &E::SharedFolder, &E::BinFolder, ""},
        {"FOLDER_DEBUG", &E::DebugFolder, &E::RootFolder, "debug/"},
        {"FOLDER_HELP", &E::HelpFolder, &E::RootFolder, "help/"},
        {"FOLDER_LSTG", &E::LocalStorageFolder, &E::RootFolder, "lstorage/"},
        {"FOLDER_CERT", &E::CertFolder, &E::RootFolder, "certs/"},
    };
    // An installed program keeps its folders where the system's rules put
    // them; from a build tree everything lies beside the program.
    const auto installed = FindInstalledLayout(ModuleFolder);
    const bool rootGiven = !GetValue("FOLDER_ROOT").empty();
    for (const Named& folder : folders) {
        std::string value = GetValue(folder.name);
        if (value.empty() && installed) value = InstalledFolderDefault(folder.name, *installed, rootGiven).value_or("");
        // Rows run in table order, so a base such as BinFolder is set before PluginFolder uses it.
        // Example with FOLDER_BIN "/opt/gp/programs/" and no installation: PluginFolder becomes
        // "/opt/gp/programs/plugins/".
        this->*folder.field = value.empty() ? this->*folder.base + folder.suffix : value;
    }
}

std::string CModuleEnvironment::GetValue(std::string_view name) const {
    // The lookup is exact and case-sensitive. A missing name and an empty value both give "".
    auto it = Environment.find(std::string(name));
    return it == Environment.end() ? std::string() : it->second;
}

std::string CModuleEnvironment::ExpandValue(std::string_view text, bool convertSlashes) const {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$') {
            result += text[i];
            continue;
        }
        // Example with A = "x/": "$A$\\y" becomes "x/\\y", and then "x//y" once the slashes are
        // converted.
        size_t close = text.find('$', i + 1);
        if (close == std::string_view::npos) {
            result.append(text.substr(i));
            break;
        }
        std::string_view name = text.substr(i + 1, close - i - 1);
        if (!name.empty()) result += GetValue(name);
        i = close;
    }
    if (convertSlashes) std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::string ExpandHomeFolder(std::string_view path) {
    for (std::string_view home : {std::string_view("~"), std::string_view("$HOME")}) {
        // The prefix matches only as the whole path or when '/' follows it. So "~/x" matches, but
        // "~bob" and "$HOMER" do not.
        if (!path.starts_with(home) || (path.size() > home.size() && path[home.size()] != '/')) continue;
        // Without a home folder from the platform, the path comes back unchanged.
        if (auto folder = platform::HomeFolder()) return *folder + std::string(path.substr(home.size()));
    }
    return std::string(path);
}

int CreateFolderPath(std::string_view path) {
    if (path.empty()) return 0;
    std::string copy(path);
    if (copy.back() != '/') copy += '/';
    size_t first = copy.find('/');
    int failure = 0;
    for (size_t slash = copy.find('/', first + 1); slash != std::string::npos; slash = copy.find('/', slash + 1)) {
        // EEXIST counts as success, even for an existing file, and later errors don't replace the
        // first one. Example "/s/file/sub/" where "/s/file" is a file: "/s" and "/s/file" give
        // EEXIST, then "/s/file/sub" gives ENOTDIR, which is returned.
        if (::mkdir(copy.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST && failure == 0) failure = errno;
    }
    return failure;
}

} // namespace cmlib

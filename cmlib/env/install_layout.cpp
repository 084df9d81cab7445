/*
 * Finds where an installed suite keeps its programs, modules and data from the folder a module
 * lives in, and gives the default for each named folder. FindInstalledLayout strips the bin or
 * module folder suffix to get the prefix, and it accepts a layout only if the data folder under
 * that prefix exists. SuiteModuleFolder and callers of InstalledFolderDefault build on that
 * layout. Any folder that doesn't match falls back, through nullopt or the folder itself, to
 * build-tree rules.
 */
#include "cmlib/env/install_layout.h"
#include "platform/process.h"

#include <sys/stat.h>

#include <functional>

// The installation's relative folders, fixed when the suite is configured.
#ifndef GLASSPANE_INSTALL_BINDIR
#define GLASSPANE_INSTALL_BINDIR "bin"
#endif
#ifndef GLASSPANE_INSTALL_MODULEDIR
#define GLASSPANE_INSTALL_MODULEDIR "lib/glasspane"
#endif
#ifndef GLASSPANE_INSTALL_DATADIR
#define GLASSPANE_INSTALL_DATADIR "share/glasspane"
#endif

namespace cmlib {

namespace {

// The adjacent literals join at compile time, so each relative folder ends in '/', the same form
// the module folders have.
constexpr std::string_view kBinDir = GLASSPANE_INSTALL_BINDIR "/";
constexpr std::string_view kModuleDir = GLASSPANE_INSTALL_MODULEDIR "/";
constexpr std::string_view kDataDir = GLASSPANE_INSTALL_DATADIR "/";

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The prefix when folder is <prefix><below>, at a folder boundary.
std::optional<std::string> PrefixBelow(std::string_view folder, std::string_view below) {
    // Requiring a strictly longer folder leaves a non-empty prefix, so back() below is valid.
    if (folder.size() <= below.size() || !folder.ends_with(below)) return std::nullopt;
    std::string_view prefix = folder.substr(0, folder.size() - below.size());
    // The prefix must end at a folder boundary: "/usr/bin/" gives "/usr/", while "/usr/xbin/" ends
    // in "bin/" but is rejected.
    if (prefix.back() != '/') return std::nullopt;
    return std::string(prefix);
}

} // namespace

std::optional<InstalledLayout> FindInstalledLayout(std::string_view moduleFolder) {
    std::optional<std::string> prefix = PrefixBelow(moduleFolder, kBinDir);
    // The bin folder is tried first, then the module folder.
    if (!prefix) prefix = PrefixBelow(moduleFolder, kModuleDir);
    if (!prefix) return std::nullopt;
    InstalledLayout layout{*prefix, *prefix + std::string(kBinDir), *prefix + std::string(kModuleDir),
                           *prefix + std::string(kDataDir)};
    // The data folder's existence is the test that tells an installation from a build tree with a
    // similar path.
    if (!IsFolder(layout.dataFolder)) return std::nullopt;
    return layout;
}

std::string SuiteModuleFolder(std::string_view moduleFolder) {
    auto layout = FindInstalledLayout(moduleFolder);
    // Only a program in the bin folder is redirected to the module folder; a module already in it,
    // or any other folder, is returned unchanged.
    if (layout && moduleFolder == layout->binFolder) return layout->moduleFolder;
    return std::string(moduleFolder);
}

std::optional<std::string> InstalledFolderDefault(std::string_view name, const InstalledLayout& layout,
                                                  bool rootGiven) {
    struct Row {
        std::string_view name;
        std::function<std::optional<std::string>()> folder;
        bool userData; // written by the programs; below FOLDER_ROOT when that is given
    };
    // Wraps a platform folder lookup so that the suite's subfolder is appended, and nullopt passes
    // through when the platform has no such folder.
    const auto below = [](std::optional<std::string> (*base)(), const char* path) {
        return [base, path]() -> std::optional<std::string> {
            auto folder = base();
            if (!folder) return std::nullopt;
            return *folder + path;
        };
    };
    // For example, FOLDER_PLUGIN with module folder "/usr/lib/glasspane/" gives
    // "/usr/lib/glasspane/plugins/". The lambdas hold layout by reference and run only inside this
    // call.
    const Row rows[] = {
        {"FOLDER_ROOT", [&] { return layout.dataFolder; }, false},
        {"FOLDER_BIN", [&] { return layout.binFolder; }, false},
        {"FOLDER_PLUGIN", [&] { return layout.moduleFolder + "plugins/"; }, false},
        {"FOLDER_SHARED", [&] { return layout.moduleFolder; }, false},
        {"FOLDER_LOG", below(platform::StateFolder, "glasspane/"), true},
        {"FOLDER_DEBUG", below(platform::StateFolder, "glasspane/debug/"), true},
        {"FOLDER_EXPORT", below(platform::PicturesFolder, "Glasspane/"), true},
        {"FOLDER_ETC", below(platform::ConfigFolder, "glasspane/etc/"), true},
        {"FOLDER_CERT", below(platform::ConfigFolder, "glasspane/certs/"), true},
        {"FOLDER_LSTG", below(platform::DataFolder, "glasspane/lstorage/"), true},
    };
    for (const Row& row : rows)
        if (row.name == name) return row.userData && rootGiven ? std::nullopt : row.folder();
    return std::nullopt;
}

} // namespace cmlib

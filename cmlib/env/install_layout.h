#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace cmlib {

// The folders of an installed suite below its prefix (/usr for the package):
// the programs, their private modules (libraries, the applet, language
// modules) and the read-only data (document root, status pages). Each ends
// in '/'.
struct InstalledLayout {
    std::string prefix;
    std::string binFolder;    // <prefix>bin/
    std::string moduleFolder; // <prefix>lib/<multiarch>/glasspane/
    std::string dataFolder;   // <prefix>share/glasspane/
};

// The layout a module's folder belongs to: the folder is the bin or module
// folder of a prefix that holds the data folder. nullopt for a build tree,
// where everything lies beside the program.
std::optional<InstalledLayout> FindInstalledLayout(std::string_view moduleFolder);

// Where the suite's modules (the applet, libraries, language modules) lie for
// a module in moduleFolder: for an installed program in the installation's
// module folder, else beside it.
std::string SuiteModuleFolder(std::string_view moduleFolder);

// The default of a named folder (FOLDER_LOG, ...) for an installed program
// that has no value for it: the installation's folders for programs,
// modules and data; the user's XDG folders for what the programs write
// (pictures, log, etc, certificates), unless rootGiven (an Environment value
// FOLDER_ROOT holds them together below it). nullopt: the folder follows the
// rule of a build tree, relative to the root or bin folder.
std::optional<std::string> InstalledFolderDefault(std::string_view name, const InstalledLayout& layout, bool rootGiven);

} // namespace cmlib

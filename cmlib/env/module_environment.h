#pragma once
#include <map>
#include <string>
#include <string_view>

namespace cmlib {

// Product registry key shared by every program (relative to a hive).
inline constexpr std::string_view kProductKey = "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2";
inline constexpr std::string_view kEnvironmentKey = "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Environment";

// Where a program finds its folders: its own path, the named folders of the
// product's Environment key (with defaults relative to the program's folder,
// or, for an installed program, the installation's and the user's XDG
// folders), the user's folders, computer and user name. Folders end in '/'
// once set; folder values may start with "~" or "$HOME".
class CModuleEnvironment {
public:
    using EnvironmentMap = std::map<std::string, std::string>;

    CModuleEnvironment(); // Init for the program's own file, no registry key
    CModuleEnvironment(const char* modulePath, const char* keyPath);
    virtual ~CModuleEnvironment() = default;

    // Fills every member. modulePath null: the program file. keyPath null: no
    // Environment values are read. Calling it again refreshes the members; map
    // entries that are not read again stay.
    void Init(const char* modulePath, const char* keyPath);

    std::string GetValue(std::string_view name) const;
    // Replaces each $NAME$ by GetValue(NAME) as the map stands now; "$$" gives
    // nothing; an unclosed "$" is kept literally. convertSlashes turns every
    // backslash of the result into '/'.
    std::string ExpandValue(std::string_view text, bool convertSlashes) const;

    EnvironmentMap Environment;
    std::string ModulePath;
    std::string ModuleFolder;
    std::string ModuleFileName;
    std::string ModuleBaseName;
    std::string RootFolder;
    std::string BinFolder;
    std::string LogFolder;
    std::string ExportFolder;
    std::string PluginFolder;
    std::string EtcFolder;
    std::string SharedFolder;
    std::string DebugFolder;
    std::string HelpFolder;
    std::string LocalStorageFolder;
    std::string CertFolder;
    std::string MyDocumentsFolder;
    std::string AppDataFolder;
    std::string TempFolder;
    std::string ComputerName;
    std::string UserName;

private:
    void ReadHive(int hive, const char* keyPath);
    void ApplyNamedFolders();
};

// A folder as people write it: a leading "~" or "$HOME" (alone or before a
// '/') is the home folder; anything else is returned as it is.
std::string ExpandHomeFolder(std::string_view path);

// Creates every missing folder of the path, parents first. 0, or the reason
// the first folder that was missing could not be made (EROFS, EACCES, ...):
// what a later "no such file" really comes from.
int CreateFolderPath(std::string_view path);

} // namespace cmlib

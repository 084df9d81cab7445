#pragma once
#include <string>
#include <string_view>

namespace envprobe {

struct Component {
    const char* key; // under the local machine hive
    const char* valueName;
    unsigned dialogId;
};

inline constexpr Component kInternetExplorer{"Software\\Microsoft\\Internet Explorer", "Version", 152};
inline constexpr Component kDataAccess{"Software\\Microsoft\\DataAccess", "FullInstallVer", 151};

// The leading decimal number of a text, read the same way whatever the
// process's locale: "2.81.1117.0" is 2.81, "" and "x" are 0.
double LeadingNumber(std::string_view text);

// The installed version text (a multi-string's first string); empty when the
// key or value is missing, not a string type, or the whole value is too long
// for the 100-byte buffer it is read into.
std::string InstalledVersion(const Component& component);

// Shows the component's dialog modally with the required version in its message.
void ShowDownloadDialog(const Component& component, std::string_view requiredVersion);

bool Check(const Component& component, const char* requiredVersion, bool showDialog);

} // namespace envprobe

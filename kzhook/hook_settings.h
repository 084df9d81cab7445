#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kzhook {

inline constexpr std::string_view kSettingsKey = "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzhook";
inline constexpr std::string_view kIntegrationKey =
    "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzint";
inline constexpr std::string_view kShowIconValue = "Show kzint icon";

enum class Destination : uint32_t { File = 0, Printer = 1, Clipboard = 2 };

// The capture component's settings (current user).
struct HookSettings {
    std::string folder;                          // "Folder": where screenshot files go; empty: the export folder
    int format = 4;                              // "Format": image format number (1 BMP, 3 JPEG, 4 PNG, 6 TIFF)
    Destination destination = Destination::File; // "Destination" of a hot key without Ctrl or Shift
    std::string printer;                         // "Printer": printer name; empty: the system's default printer
    std::string printFile; // "Print to file": print into PDF files of this name instead of a printer
    bool showIcon = true;  // the integration program's "Show kzint icon"

    static HookSettings Load();
    bool Save() const;

    // The folder screenshot files go to, ending in '/'; "~" is the home folder.
    std::string TargetFolder() const;
    // The print file with "~" expanded; empty when printing goes to a printer.
    std::string PrintFilePath() const;
};

// A path as a shell would read a leading "~" or "~/": in the user's home
// folder. Other paths are returned as they are.
std::string ExpandHome(std::string_view path);

// File name extension of an image format number; empty when not one we save.
std::string_view FormatExtension(int format);

} // namespace kzhook

#pragma once
#include "image/picture.h"
#include "kzhook/hook_settings.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kzhook {

// "<label>-YYYYMMDD-HHMMSS-mmm.<ext>" for a local time with milliseconds.
std::string DatedFileName(std::string_view label, const std::tm& local, int milliseconds, std::string_view extension);

// Claims a file that did not exist: the path itself, else the same name
// numbered before its extension ("out.pdf", "out-2.pdf", "out-3.pdf", ...).
// The file is created empty (mode 0666 less the umask), so two writers never
// get one name. nullopt, with errno set, when none could be created.
std::optional<std::string> ClaimUnusedPath(const std::string& path);

// Saves the picture into the settings' folder under a dated name that no
// existing file has; the path written, or nullopt with errno set.
std::optional<std::string> SaveToFile(const glasspane::image::Picture& picture, const HookSettings& settings,
                                      std::string_view label);

struct PrintResult {
    enum Status { Printed, NoPrinter, PrintFileFailed, Failed };
    Status status = Failed;
    std::string where; // the printer's name, or the print file written (or meant)
    int error = 0;     // errno of a print file that could not be written
};

// Prints the picture on one page, scaled to fit, to the configured printer,
// or into a new file beside the configured print file (its folder created,
// an existing file never overwritten).
PrintResult PrintPicture(const glasspane::image::Picture& picture, const HookSettings& settings,
                         std::string_view title);

} // namespace kzhook

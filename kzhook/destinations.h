#pragma once
#include "image/picture.h"
#include "kzhook/file_names.h"
#include "kzhook/hook_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace kzhook {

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

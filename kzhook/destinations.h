#pragma once
#include "kzhook/hook_settings.h"
#include "image/picture.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kzhook {

// "<label>-YYYYMMDD-HHMMSS-mmm.<ext>" for a local time with milliseconds.
std::string DatedFileName(std::string_view label, const std::tm& local, int milliseconds, std::string_view extension);

// Saves the picture into the settings' folder under a dated name that no
// existing file has; the path written, or nullopt.
std::optional<std::string> SaveToFile(const glasspane::image::Picture& picture, const HookSettings& settings,
                                      std::string_view label);

// Prints the picture on one page, scaled to fit, to the configured printer or
// print file. False when no printer is available or printing failed.
bool PrintPicture(const glasspane::image::Picture& picture, const HookSettings& settings, std::string_view title);

} // namespace kzhook

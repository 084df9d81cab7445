#pragma once
#include "kzhook/hook_settings.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Names of screenshot files; no GUI library behind them, so that the capture
// action that must start fast writes the same names as the hot keys.
namespace kzhook {

// "<label>-YYYYMMDD-HHMMSS-mmm.<ext>" for a local time with milliseconds.
std::string DatedFileName(std::string_view label, const std::tm& local, int milliseconds, std::string_view extension);

// Claims a file that did not exist: the path itself, else the same name
// numbered before its extension ("out.pdf", "out-2.pdf", "out-3.pdf", ...).
// The file is created empty (mode 0666 less the umask), so two writers never
// get one name. nullopt, with errno set, when none could be created.
std::optional<std::string> ClaimUnusedPath(const std::string& path);

// Why a file could not be made in a folder: a folder that could not be made
// (CreateFolderPath's error) is the cause of its "no such file"; else errno.
int ReasonBelow(int folderError);

// Claims "<label>-<now>.<ext of the settings' format>" in the settings'
// folder (made when missing); nullopt, with errno set, when the format has
// no extension or no file could be created.
std::optional<std::string> ClaimDatedPath(const HookSettings& settings, std::string_view label);

// Claims a dated path as above and has `write` fill the file; one it fails
// to write is removed. The path, or nullopt with errno set.
std::optional<std::string> WriteDatedFile(const HookSettings& settings, std::string_view label,
                                          const std::function<bool(const std::string& path)>& write);

} // namespace kzhook

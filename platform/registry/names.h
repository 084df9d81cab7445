#pragma once
#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Key and value names: ASCII case folding, validation and the mapping of a key
// name onto a folder name that a case-sensitive file system can hold.
namespace platform::registry::detail {

std::string Fold(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// Splits a backslash-separated key path into key names. A leading or trailing
// backslash is ignored; an empty name inside the path, a NUL byte or a name
// longer than 255 bytes is refused with EINVAL.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path, Error* error);

// Value names may be empty (the default value) but hold no NUL, CR or LF: the
// values file keeps one value per line.
bool CheckValueName(std::string_view name, Error* error);

// Folder of a key name: folded, with '%', '/', control bytes and a leading dot
// written as %XX. The result never is "", "." or "..", never holds '/', and
// never starts with a dot, so the store's own files (which do) can't collide.
std::string FolderNameOf(std::string_view keyName);
// The folded key name a folder stands for; nullopt for anything FolderNameOf
// would not have produced (the store's own files, folders made by hand).
std::optional<std::string> KeyNameOfFolder(std::string_view folderName);

} // namespace platform::registry::detail

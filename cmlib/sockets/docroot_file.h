#pragma once
#include "platform/unique_fd.h"

#include <string>
#include <string_view>

namespace cmlib::http {

// Opens relative (a request's path, leading slashes ignored) for reading
// inside the folder root, never outside it: a ".." or a symbolic link that
// leads out of root is refused (EXDEV), links within it are followed. An
// invalid descriptor with errno set when the file can't be had.
platform::UniqueFd OpenInsideRoot(const std::string& root, std::string_view relative);
// The same with the root folder opened already (O_PATH), as a server that
// opens many files keeps it.
platform::UniqueFd OpenInsideRoot(int rootFolder, const std::string& root, std::string_view relative);

// What OpenInsideRoot does where the kernel can't resolve beneath a folder
// (before 5.6, or a sandbox refusing the call): the resolved name must lie
// inside the resolved root, checked before the file is opened by it.
platform::UniqueFd OpenInsideRootByResolvedName(const std::string& root, std::string_view relative);

} // namespace cmlib::http

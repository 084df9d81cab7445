/*
 * Lists a folder's entries sorted by path. The error_code overload turns a missing folder into an
 * empty list instead of an exception.
 */
#include "kzhook/tests/shot_files.h"

#include <algorithm>

namespace kzhook::test {

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace kzhook::test

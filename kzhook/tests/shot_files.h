#pragma once
#include <filesystem>
#include <vector>

namespace kzhook::test {

// The files in a folder of screenshots, by name; none when it does not exist.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);

} // namespace kzhook::test

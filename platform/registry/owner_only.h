#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

// Registry files and folders belong to their user alone: a value may be a
// secret (a key's pass phrase), and the store can't tell which one is.
namespace platform::registry::detail {

inline constexpr mode_t kOwnerFolderMode = 0700;
inline constexpr mode_t kOwnerFileMode = 0600;

// Who may read the folders and files of a hive: its owner alone, or every
// user (the machine-wide HKLM, which only root writes).
enum class Readers { Owner, Everyone };
inline constexpr mode_t FolderMode(Readers readers) { return readers == Readers::Everyone ? 0755 : kOwnerFolderMode; }
inline constexpr mode_t FileMode(Readers readers) { return readers == Readers::Everyone ? 0644 : kOwnerFileMode; }

// Drops the group and other permissions of an open file or folder. False
// with errno set when they can't be dropped (not our file).
bool RestrictToOwner(int fd);

// Restricts top and every folder of the '/'-separated path below it, in that
// order, and the file named fileInEach in each of them, without following
// symbolic links: a link is left alone, and so is everything below it. What
// can't be changed (another user's) stays as it is.
void RestrictFolderChain(const std::string& top, std::string_view below, std::string_view fileInEach);

} // namespace platform::registry::detail

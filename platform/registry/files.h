#pragma once
#include "platform/registry.h"
#include "platform/registry/owner_only.h"
#include "platform/unique_fd.h"

#include <optional>
#include <string>
#include <string_view>

// The files of a key folder. Every name starts with a dot, which no sub-key
// folder does, so they never collide with sub-keys.
namespace platform::registry::detail {

inline constexpr std::string_view kValuesFile = ".values.reg";
inline constexpr std::string_view kLockFile = ".lock";
inline constexpr std::string_view kNameFile = ".name"; // the key name as spelled at creation

// An exclusive flock on the key's lock file, held while the object lives. The
// lock file is made (or tightened to) the owner's alone.
class KeyLock {
public:
    static std::optional<KeyLock> Acquire(const std::string& folder, Error* error);

private:
    explicit KeyLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

bool IsFolder(const std::string& path);

// nullopt with errno set on failure.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces folder/name by content: a temporary file in the same folder,
// fsync, rename, fsync of the folder. It keeps the owner of the file it
// replaces; an owner-only file keeps the owner's permissions of the earlier
// one, a file for everyone is readable by all whatever the umask.
bool ReplaceFile(const std::string& folder, std::string_view name, std::string_view content, Readers readers,
                 Error* error);

// Removes temporary files of ReplaceFile(folder, name) that a crashed writer
// left behind; only safe while the key's lock is held.
void RemoveLeftoverTemporaries(const std::string& folder, std::string_view name);

// Makes parent/folderName with its name file in place, in one rename, so that
// nobody sees the folder without its name file. An existing folder is fine.
bool CreateKeyFolder(const std::string& parent, const std::string& folderName, std::string_view keyName,
                     Readers readers, Error* error);

// Moves the folder aside in one rename (readers see all or nothing), then
// removes it with everything below it.
bool RemoveKeyFolder(const std::string& folder, Error* error);

} // namespace platform::registry::detail

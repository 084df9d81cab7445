#pragma once
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// Writes a file's new content into a hidden temporary file beside it and
// renames it over the file only when complete and on disk, so a failure, a
// crash or a power loss leaves neither an empty nor a half-written file and
// spoils no earlier one. The new file keeps the mode the old one had; a new
// one gets `newFileMode` less the umask. A symbolic link keeps pointing at
// the file it named, which gets the new content.
//
// The temporary file is "." + name + "." + six letters or digits, the name
// cut short where the whole would be too long for the file system.
class FileReplacement {
public:
    explicit FileReplacement(const std::string& path, mode_t newFileMode = 0644);
    ~FileReplacement(); // removes the temporary file unless committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False, with errno set, when the temporary file can't be made.
    bool Open();
    int Fd() const noexcept { return file_.get(); }
    // Flushes the temporary file to disk, renames it over the target and
    // flushes the folder's entry; false, with errno set, when any of that
    // fails. Only then does the new content count as saved.
    bool Commit();

    // Whether a file name is one Open gives its temporary files: its hidden
    // name and the suffix, with the name in between handed to `stem`.
    static bool IsTemporaryName(std::string_view name, std::string_view* stem = nullptr);

private:
    std::string path_;
    mode_t newFileMode_;
    std::string temporary_;
    UniqueFd file_;
    bool committed_ = false;
};

// Flushes the entries of the folder holding `path` (the name of a file just
// made or renamed there) to disk; false with errno set when that fails.
bool SyncFolderOf(const std::string& path);
// The same for the folder itself.
bool SyncFolder(const std::string& folder);

} // namespace platform

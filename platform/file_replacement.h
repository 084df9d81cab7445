#pragma once
#include "platform/unique_fd.h"

#include <string>

namespace platform {

// Writes a file's new content into a hidden temporary file beside it and
// renames it over the file only when complete, so a failure leaves neither
// an empty nor a half-written file and spoils no earlier one. The new file
// keeps the mode the old one had (0644 when there was none).
class FileReplacement {
public:
    explicit FileReplacement(std::string path);
    ~FileReplacement(); // removes the temporary file unless committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False, with errno set, when the temporary file can't be made.
    bool Open();
    int Fd() const noexcept { return file_.get(); }
    // Closes the temporary file and renames it over the target; false, with
    // errno set, when either fails.
    bool Commit();

private:
    std::string path_;
    std::string temporary_;
    UniqueFd file_;
    bool committed_ = false;
};

} // namespace platform

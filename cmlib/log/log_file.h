#pragma once
#include "platform/unique_fd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cmlib {

// The log's file on disk, owner-only, rotated at a size cap: the full file
// becomes "<path>.1", older ones move up to the number kept, and a new file
// starts with the header lines. Several processes may append to one path:
// each line is written, and each rotation done, under an exclusive lock on
// the current file, and a process that finds its file rotated away by
// another one reopens the path. Threads of one process are serialised by the
// caller.
class log_file {
public:
    // The lines a file made by rotation starts with; may be empty.
    using header_function = std::function<std::string()>;

    static constexpr int kLockWaitMs = 1000; // a peer holds the lock only for one line

    void Configure(std::string path, uint64_t capBytes, uint32_t keptFiles, header_function header);

    // Appends text (whole lines) with one write. False when the file can't be
    // opened, locked or written: the text is dropped and the next call tries
    // again.
    bool Append(std::string_view text);
    void Close() noexcept { fd_.reset(); }

    const std::string& Path() const noexcept { return path_; }

private:
    bool LockCurrent(uint64_t& size);
    bool Rotate();
    std::string Numbered(uint32_t n) const;

    std::string path_;
    uint64_t capBytes_ = 0;
    uint32_t keptFiles_ = 0;
    header_function header_;
    platform::UniqueFd fd_;
};

} // namespace cmlib

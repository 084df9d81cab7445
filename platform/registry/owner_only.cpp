#include "platform/registry/owner_only.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::registry::detail {

bool RestrictToOwner(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if ((st.st_mode & 077) == 0) return true;
    return ::fchmod(fd, st.st_mode & 07700) == 0;
}

void RestrictFolderChain(const std::string& top, std::string_view below, std::string_view fileInEach) {
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const std::string file(fileInEach);
    UniqueFd folder(::open(top.c_str(), kFolderFlags));
    while (folder) {
        RestrictToOwner(folder.get());
        // O_NONBLOCK: a FIFO put in the file's place must not stall the writer.
        if (UniqueFd inside(::openat(folder.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            inside)
            RestrictToOwner(inside.get());
        if (below.empty()) return;
        const size_t cut = below.find('/');
        const std::string name(below.substr(0, cut));
        below = cut == std::string_view::npos ? std::string_view() : below.substr(cut + 1);
        // Each step is looked up inside the folder already restricted, so no
        // link anywhere on the way is followed.
        folder = UniqueFd(::openat(folder.get(), name.c_str(), kFolderFlags));
    }
}

} // namespace platform::registry::detail

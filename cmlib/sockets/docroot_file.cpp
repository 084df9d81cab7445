/*
 * Opens the file of a request path read-only, without leaving a document root. OpenInsideRoot asks
 * openat2 to resolve beneath a root folder descriptor. Where the kernel lacks the call or refuses
 * it, OpenInsideRootByResolvedName resolves both names with realpath and compares them.
 */
#include "cmlib/sockets/docroot_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace cmlib::http {

namespace {

// O_NONBLOCK keeps an open of a FIFO from waiting for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

std::string_view WithoutLeadingSlashes(std::string_view relative) {
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    // An empty or all-slash path names the root itself: "//" gives ".".
    return relative.empty() ? std::string_view(".") : relative;
}

} // namespace

platform::UniqueFd OpenInsideRootByResolvedName(const std::string& root, std::string_view relative) {
    struct free_text {
        void operator()(char* text) const noexcept { std::free(text); }
    };
    std::unique_ptr<char, free_text> realRoot(::realpath(root.c_str(), nullptr));
    if (!realRoot) return platform::UniqueFd();
    std::unique_ptr<char, free_text> realFile(
        ::realpath((root + "/" + std::string(WithoutLeadingSlashes(relative))).c_str(), nullptr));
    if (!realFile) return platform::UniqueFd();
    const std::string_view inside(realRoot.get()), file(realFile.get());
    // Example: a root of /srv/www admits /srv/www/a, but neither /srv/wwwx/a nor /srv/www itself.
    // A root of / admits any file except / itself.
    const bool beneath = file.size() > inside.size() && file.compare(0, inside.size(), inside) == 0 &&
                         (inside == "/" || file[inside.size()] == '/');
    if (!beneath) {
        errno = EXDEV;
        return platform::UniqueFd();
    }
    return platform::UniqueFd(::open(realFile.get(), kReadFlags));
}

platform::UniqueFd OpenInsideRoot(const std::string& root, std::string_view relative) {
    platform::UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return folder;
    return OpenInsideRoot(folder.get(), root, relative);
}

platform::UniqueFd OpenInsideRoot(int rootFolder, const std::string& root, std::string_view relative) {
    const std::string name(WithoutLeadingSlashes(relative));
    open_how how{};
    how.flags = kReadFlags;
    // RESOLVE_BENEATH makes a lookup that would leave rootFolder fail with EXDEV, whether through
    // .. or a link. RESOLVE_NO_MAGICLINKS refuses links such as those under /proc/self/fd.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename or mount raced the lookup; a few tries, not forever.
    long fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = ::syscall(SYS_openat2, rootFolder, name.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    // ENOSYS means a kernel without openat2, and EPERM a filter refusing it; both fall back to the
    // realpath check with the slash-trimmed name.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) return OpenInsideRootByResolvedName(root, name);
    return platform::UniqueFd(int(fd));
}

} // namespace cmlib::http

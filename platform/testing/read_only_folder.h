#pragma once
#include <sched.h>
#include <unistd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <string>

namespace platform::testing {

// Runs `body` in a child process in which `folder` (an existing, empty
// folder) can't be written, and gives what the body returned (an errno
// value, below 255). A user gets a folder without write permission (EACCES
// where something is made in it); root, whom permissions don't stop, a
// read-only file system mounted there in a mount namespace of the child's
// own (EROFS). `expected` says which of the two applies.
struct ReadOnlyRun {
    bool ready = false; // false: the folder could not be made read-only here
    int expected = 0;
    int got = 0;
};

inline ReadOnlyRun RunInReadOnlyFolder(const std::string& folder, const std::function<int()>& body) {
    constexpr int kNotReady = 255;
    const bool root = ::geteuid() == 0;
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        if (root) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
                ::_exit(kNotReady);
        } else if (::chmod(folder.c_str(), 0555) != 0) {
            ::_exit(kNotReady);
        }
        const int result = body();
        ::_exit(result >= 0 && result < kNotReady ? result : kNotReady - 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!root) ::chmod(folder.c_str(), 0755);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kNotReady) return {};
    return {true, root ? EROFS : EACCES, WEXITSTATUS(status)};
}

} // namespace platform::testing

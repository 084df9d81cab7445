#include "envprobe/link_opener.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>

namespace envprobe {

namespace {

// xdg-open's word for "no method available for opening" the address.
constexpr int kNoMethod = 3;
// The go-between's own answers, beyond xdg-open's.
constexpr int kStillRunning = 100;
constexpr int kNotStarted = 127;
constexpr int kPollMs = 20;

// In the go-between, between fork and exit: async-signal-safe calls only.
[[noreturn]] void RunOpener(char* const argv[], int waitMs) {
    const pid_t opener = ::fork();
    if (opener == 0) {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execvp(argv[0], argv);
        ::_exit(kNotStarted);
    }
    if (opener < 0) ::_exit(kNotStarted);
    const timespec pause{0, kPollMs * 1000000L};
    for (int waited = 0; waited < waitMs; waited += kPollMs) {
        int status = 0;
        const pid_t ended = ::waitpid(opener, &status, WNOHANG);
        if (ended == opener) ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kNotStarted);
        if (ended < 0 && errno != EINTR) ::_exit(kNotStarted);
        ::nanosleep(&pause, nullptr);
    }
    // Orphaned, the opener ends in its own time and init reaps it.
    ::_exit(kStillRunning);
}

} // namespace

LinkOpening OpenWithDesktop(const std::string& address, int waitMs) {
    std::string copy = address;
    char program[] = "xdg-open";
    char* const argv[] = {program, copy.data(), nullptr};
    // A go-between, so that an opener that runs on as the browser is
    // nobody's child of ours to wait for.
    const pid_t between = ::fork();
    if (between < 0) return LinkOpening::Failed;
    if (between == 0) RunOpener(argv, waitMs);
    int status = 0;
    while (::waitpid(between, &status, 0) < 0)
        if (errno != EINTR) return LinkOpening::Failed;
    if (!WIFEXITED(status)) return LinkOpening::Failed;
    switch (WEXITSTATUS(status)) {
    case 0:
    case kStillRunning: return LinkOpening::Opened;
    case kNoMethod: return LinkOpening::NoBrowser;
    default: return LinkOpening::Failed;
    }
}

} // namespace envprobe

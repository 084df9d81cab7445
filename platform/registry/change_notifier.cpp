#include "platform/registry.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::registry {

ChangeNotifier::ChangeNotifier(UniqueFd inotify, std::string valuesFileName)
    : fd_(std::move(inotify)), valuesFileName_(std::move(valuesFileName)) {}

bool ChangeNotifier::Acquire() noexcept {
    // The folder also sees temporary files, the lock file and new sub-key
    // folders; only the values file and the key itself matter.
    constexpr uint32_t kKeyGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return changed;
        for (ssize_t offset = 0; offset < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof event;
            if ((event.mask & kKeyGone) ||
                (event.len > 0 && valuesFileName_ == std::string_view(name, ::strnlen(name, event.len))))
                changed = true;
            offset += ssize_t(sizeof event + event.len);
        }
    }
}

} // namespace platform::registry

#include "platform/registry.h"

#include "platform/registry/files.h"

#include <unistd.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform::registry {

using namespace detail;

namespace {

// Watching only the key's folder leaves sub-keys out: inotify is not recursive.
constexpr uint32_t kKeyMask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A folder above a missing key: something made or moved in, or the folder itself gone.
constexpr uint32_t kAboveMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kWatchedGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

// Paths here are absolute: the walk up ends at "/".
std::string ParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The name of the first folder below `above` on the way down to `folder`.
std::string NextBelow(const std::string& above, const std::string& folder) {
    const size_t start = folder.find_first_not_of('/', above.size());
    if (start == std::string::npos) return {};
    return folder.substr(start, folder.find('/', start) - start);
}

} // namespace

std::unique_ptr<ChangeNotifier> ChangeNotifier::Start(std::string folder) {
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) return nullptr;
    const int watch = ::inotify_add_watch(fd.get(), folder.c_str(), kKeyMask);
    if (watch < 0) return nullptr;
    // The registry root may be given relative to a working folder that changes later.
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(folder, ignored).string();
    if (absolute.empty()) absolute = std::move(folder);
    return std::unique_ptr<ChangeNotifier>(new ChangeNotifier(std::move(fd), std::move(absolute), watch));
}

ChangeNotifier::ChangeNotifier(UniqueFd inotify, std::string folder, int watch)
    : fd_(std::move(inotify)), folder_(std::move(folder)), watch_(watch) {}

// Watches the key folder when it exists, else the nearest folder above it for
// the next folder down to appear. Returns whether the key folder is watched.
bool ChangeNotifier::Arm() {
    for (;;) {
        std::string watched = folder_;
        while (watched != "/" && !IsFolder(watched)) watched = ParentOf(watched);
        const bool isKey = watched == folder_;
        const int watch = ::inotify_add_watch(fd_.get(), watched.c_str(), isKey ? kKeyMask : kAboveMask);
        if (watch < 0 && (errno == ENOENT || errno == ENOTDIR) && watched != "/") continue; // gone meanwhile
        if (watch_ >= 0 && watch_ != watch) ::inotify_rm_watch(fd_.get(), watch_);
        watch_ = watch;
        // Out of watches or not allowed to look: nothing more will be seen.
        if (watch < 0) return false;
        if (isKey) {
            awaited_.clear();
            return true;
        }
        awaited_ = NextBelow(watched, folder_);
        // It may have been made before the watch was in place.
        if (!IsFolder(watched + "/" + awaited_)) return false;
    }
}

bool ChangeNotifier::Acquire() noexcept {
    // The key folder also sees temporary files, the lock file and new sub-key
    // folders; only the values file and the key itself matter.
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    bool rearm = false;
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof event;
            offset += ssize_t(sizeof event + event.len);
            if (event.wd != watch_) continue;
            const std::string_view entry(name, event.len > 0 ? ::strnlen(name, event.len) : 0);
            if (event.mask & kWatchedGone) {
                changed = changed || awaited_.empty();
                rearm = true;
            } else if (awaited_.empty() && entry == kValuesFile) {
                changed = true;
            } else if (!awaited_.empty() && entry == awaited_) {
                rearm = true;
            }
        }
    }
    // Back on the key folder after waiting for it: made again, a change of its own.
    const bool wasWaiting = !awaited_.empty();
    if (rearm && Arm() && wasWaiting) changed = true;
    return changed;
}

} // namespace platform::registry

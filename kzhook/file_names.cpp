/*
 * Builds and claims the names of screenshot files. DatedFileName formats a label with a local
 * timestamp. ClaimDatedPath makes the target folder and claims that name through ClaimUnusedPath,
 * which creates the file exclusively and falls back to numbered variants. WriteDatedFile lets a
 * caller fill the claimed file and removes it on failure. Errors travel in errno, and ReasonBelow
 * blames a failed folder creation for a later "no such file".
 */
#include "kzhook/file_names.h"
#include "cmlib/env/module_environment.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace kzhook {

namespace {

// Plenty for files written by hand; a bound, so a full folder ends the search.
constexpr int kMaxNumberedNames = 10000;

// Inserts "-number" before the extension: "/s/out.pdf" with 3 gives "/s/out-3.pdf". A dot that
// starts the file name or lies in a folder name is no extension, so "/s/.cfg" gives "/s/.cfg-3"
// and "/a.b/c" gives "/a.b/c-3".
std::string NumberedPath(const std::string& path, int number) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    const size_t cut = hasExtension ? dot : path.size();
    return path.substr(0, cut) + "-" + std::to_string(number) + path.substr(cut);
}

} // namespace

std::string DatedFileName(std::string_view label, const std::tm& local, int milliseconds, std::string_view extension) {
    char stamp[48];
    // The date and time fields are zero-padded to fixed widths, so names with one label sort by
    // time.
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d-%03d.", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return std::string(label) + stamp + std::string(extension);
}

std::optional<std::string> ClaimUnusedPath(const std::string& path) {
    // Try 1 is the path itself; tries 2 up to the bound use numbered names.
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        std::string candidate = n == 1 ? path : NumberedPath(path, n);
        // O_EXCL makes creation fail when the name exists, so checking and claiming are one step
        // even between processes; the descriptor closes when fd goes out of scope.
        platform::UniqueFd fd(::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
        if (fd) return candidate;
        // Any error other than an existing file ends the search at once, with that errno.
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// For example, if CreateFolderPath failed with EACCES and the later open gave ENOENT, the result
// is EACCES; any other errno is returned as it is.
int ReasonBelow(int folderError) { return errno == ENOENT && folderError != 0 ? folderError : errno; }

std::optional<std::string> ClaimDatedPath(const HookSettings& settings, std::string_view label) {
    const std::string_view extension = FormatExtension(settings.format);
    // A format without an extension gets no file at all.
    if (extension.empty()) {
        errno = EINVAL;
        return std::nullopt;
    }
    const std::string folder = settings.TargetFolder();
    const int folderError = cmlib::CreateFolderPath(folder);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the current second, 0 to 999.
    const int milliseconds =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Two presses within one millisecond must not overwrite each other.
    auto path = ClaimUnusedPath(folder + DatedFileName(label, local, milliseconds, extension));
    if (!path) errno = ReasonBelow(folderError);
    return path;
}

std::optional<std::string> WriteDatedFile(const HookSettings& settings, std::string_view label,
                                          const std::function<bool(const std::string& path)>& write) {
    auto path = ClaimDatedPath(settings, label);
    if (!path) return std::nullopt;
    errno = 0;
    if (!write(*path)) {
        // A writer that fails without setting errno is reported as EIO; errno is saved first so
        // that unlink cannot change it.
        const int error = errno ? errno : EIO;
        ::unlink(path->c_str());
        errno = error;
        return std::nullopt;
    }
    return path;
}

} // namespace kzhook

#include "platform/registry/files.h"

#include "platform/file_replacement.h"
#include "platform/registry/error.h"
#include "platform/registry/owner_only.h"
#include "platform/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <cstdlib>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <tuple>

namespace platform::registry::detail {

namespace {

// Unique within the machine: pid, a per-process counter and the clock.
std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::to_string(::getpid()) + "." + std::to_string(counter++) + "." + std::to_string(ts.tv_nsec);
}

constexpr std::string_view kTempMark = ".tmp-";

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// GLASSPANE_REGISTRY_DURABLE=0 skips the flushes to disk for throwaway stores
// (tests): atomicity comes from the lock and the rename, not from fsync.
bool Durable() {
    static const bool durable = [] {
        const char* setting = std::getenv("GLASSPANE_REGISTRY_DURABLE");
        return !(setting && std::string_view(setting) == "0");
    }();
    return durable;
}

bool Sync(int fd) { return !Durable() || ::fsync(fd) == 0; }

bool SyncFolder(const std::string& folder) { return !Durable() || platform::SyncFolder(folder); }

// The replacement keeps the earlier file's owner (root writing a user's
// store must not lock the user out). An owner-only file keeps its owner
// permissions, never more; a file for everyone is readable by all.
bool KeepOwnerAndMode(int fd, const std::string& target, Readers readers) {
    struct stat old {};
    const bool replaces = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replaces && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        std::ignore = ::fchown(fd, old.st_uid, old.st_gid); // only root may give a file away
    if (readers == Readers::Everyone) return ::fchmod(fd, FileMode(readers)) == 0;
    return !replaces || ::fchmod(fd, old.st_mode & 0700) == 0;
}

} // namespace

std::optional<KeyLock> KeyLock::Acquire(const std::string& folder, Error* error) {
    const std::string path = folder + "/" + std::string(kLockFile);
    // Anyone who can open the lock file can hold the lock and stall every writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerFileMode));
    if (!fd) {
        Fail(error, errno, ErrnoText(errno, path));
        return std::nullopt;
    }
    RestrictToOwner(fd.get());
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            Fail(error, errno, ErrnoText(errno, "lock " + path));
            return std::nullopt;
        }
    }
    return KeyLock(std::move(fd));
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return content;
        content.append(buffer, size_t(n));
    }
}

bool ReplaceFile(const std::string& folder, std::string_view name, std::string_view content, Readers readers,
                 Error* error) {
    const std::string target = folder + "/" + std::string(name);
    const std::string temp = target + std::string(kTempMark) + UniqueSuffix();
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerFileMode));
    if (!fd) return Fail(error, errno, ErrnoText(errno, temp));
    bool ok = KeepOwnerAndMode(fd.get(), target, readers) && WriteAll(fd.get(), content.data(), content.size()) &&
              Sync(fd.get());
    int code = errno;
    if (ok) {
        ok = ::close(fd.release()) == 0 && ::rename(temp.c_str(), target.c_str()) == 0;
        code = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Fail(error, code, ErrnoText(code, target));
    }
    // The rename is only durable once the folder is on disk too.
    SyncFolder(folder);
    return true;
}

void RemoveLeftoverTemporaries(const std::string& folder, std::string_view name) {
    const std::string prefix = std::string(name) + std::string(kTempMark);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).starts_with(prefix)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

bool CreateKeyFolder(const std::string& parent, const std::string& folderName, std::string_view keyName,
                     Readers readers, Error* error) {
    const std::string target = parent + "/" + folderName;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        return Fail(error, ENOTDIR, ErrnoText(ENOTDIR, target));
    }
    const std::string temp = parent + "/.new-" + UniqueSuffix();
    if (::mkdir(temp.c_str(), FolderMode(readers)) != 0) return Fail(error, errno, ErrnoText(errno, temp));
    std::error_code ignored;
    // The umask must not take away what everyone is meant to read.
    if (readers == Readers::Everyone && ::chmod(temp.c_str(), FolderMode(readers)) != 0) {
        const int code = errno;
        std::filesystem::remove_all(temp, ignored);
        return Fail(error, code, ErrnoText(code, temp));
    }
    if (!ReplaceFile(temp, kNameFile, keyName, readers, error)) {
        std::filesystem::remove_all(temp, ignored);
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        std::filesystem::remove_all(temp, ignored);
        // Another writer made the same key first: that is success too.
        if ((code == EEXIST || code == ENOTEMPTY) && ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        return Fail(error, code, ErrnoText(code, target));
    }
    SyncFolder(parent);
    return true;
}

bool RemoveKeyFolder(const std::string& folder, Error* error) {
    const std::string aside = Parent(folder) + "/.del-" + UniqueSuffix();
    if (::rename(folder.c_str(), aside.c_str()) != 0) return Fail(error, errno, ErrnoText(errno, folder));
    std::error_code code;
    std::filesystem::remove_all(aside, code);
    if (code) return Fail(error, code.value(), ErrnoText(code.value(), aside));
    return true;
}

} // namespace platform::registry::detail

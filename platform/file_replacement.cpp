/*
 * Replaces a file by way of a hidden temporary file in the same folder, which is the only place
 * where rename can swap it in one step. Open resolves the name, creates the temporary file
 * exclusively and gives it the old file's mode. The caller then writes through Fd, and Commit
 * flushes, renames and syncs the folder. If Commit never succeeds, the destructor removes the
 * temporary file. IsTemporaryName recognises the names that Open builds.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr std::string_view kSuffixLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffixLength = 6;
constexpr int kNameAttempts = 100;

// The index where the last path component starts: 3 for "/a/b.txt", 0 for "b.txt".
size_t NameStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The file a symbolic link names, so that replacing it leaves the link in place.
std::string ResolvedTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    // realpath follows every link in the chain, so a link to a link leads to the final file.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path; // a dangling link is replaced
    std::string target(resolved);
    std::free(resolved);
    return target;
}

std::string RandomSuffix() {
    unsigned char bytes[kSuffixLength];
    // A short read from getrandom falls back to rand, which is still enough to tell attempts
    // apart.
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        for (size_t i = 0; i < kSuffixLength; ++i) bytes[i] = static_cast<unsigned char>(std::rand());
    std::string suffix;
    for (unsigned char b : bytes) suffix += kSuffixLetters[b % kSuffixLetters.size()];
    return suffix;
}

} // namespace

FileReplacement::FileReplacement(const std::string& path, mode_t newFileMode)
    : path_(ResolvedTarget(path)), newFileMode_(newFileMode) {}

FileReplacement::~FileReplacement() {
    if (temporary_.empty() || committed_) return;
    // errno is kept so a failure reported by Open or Commit still reads right after the cleanup.
    const int error = errno;
    file_.reset();
    ::unlink(temporary_.c_str());
    errno = error;
}

bool FileReplacement::Open() {
    const size_t nameAt = NameStart(path_);
    const std::string folder = path_.substr(0, nameAt);
    std::string name = path_.substr(nameAt);
    // Leaves room for the two dots and the suffix: with NAME_MAX at 255 a name is cut to 247, and
    // ".name.XXXXXX" comes to 255.
    const size_t room = NAME_MAX - 2 - kSuffixLength;
    if (name.size() > room) name.resize(room);
    struct stat earlier {};
    const bool replaces = ::stat(path_.c_str(), &earlier) == 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temporary = folder + "." + name + "." + RandomSuffix();
        // Created with its mode so the umask applies to a new file, as it would without the detour.
        file_.reset(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                           replaces ? 0600 : newFileMode_));
        if (!file_ && errno == EEXIST) continue;
        if (!file_) return false;
        temporary_ = std::move(temporary);
        // A file being replaced starts as 0600, so its content is private until it gets the old
        // permission bits, including setuid and sticky.
        if (replaces) ::fchmod(file_.get(), earlier.st_mode & 07777);
        return true;
    }
    return false;
}

bool FileReplacement::Commit() {
    if (!file_) return false;
    // fsync comes before rename, so the name never points at content still in memory. release
    // hands the descriptor to close so it isn't closed twice.
    if (::fsync(file_.get()) != 0 || ::close(file_.release()) != 0) return false;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
    // Set before the folder sync: the temporary name is gone after rename, so the destructor must
    // not unlink it even if the sync fails.
    committed_ = true;
    return SyncFolderOf(path_);
}

bool FileReplacement::IsTemporaryName(std::string_view name, std::string_view* stem) {
    // At least nine characters: a dot, a one-character stem, a dot and six suffix characters.
    // ".notes.txt.Ab3xY9" gives the stem "notes.txt".
    if (name.size() < 3 + kSuffixLength || name.front() != '.') return false;
    const size_t dot = name.size() - kSuffixLength - 1;
    if (name[dot] != '.') return false;
    for (char c : name.substr(dot + 1))
        if (kSuffixLetters.find(c) == std::string_view::npos) return false;
    if (stem) *stem = name.substr(1, dot - 1);
    return true;
}

bool SyncFolderOf(const std::string& path) {
    const size_t nameAt = NameStart(path);
    // "/a/b" syncs "/a/", "/b" syncs "/", and a bare "b" syncs ".".
    return SyncFolder(nameAt == 0 ? std::string(".") : path.substr(0, nameAt));
}

bool SyncFolder(const std::string& folder) {
    // The folder is opened read-only only to get a descriptor that fsync accepts.
    UniqueFd entries(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries) return false;
    // Some file systems can't flush a folder; their entries are as safe as they get.
    return ::fsync(entries.get()) == 0 || errno == EINVAL;
}

} // namespace platform

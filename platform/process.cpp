/*
 * Answers questions about the running process, its user and its session, drawing on the
 * environment, the password database, /proc and the XDG user-dirs file. Folder results end in '/'.
 * Most lookups return nullopt when the information cannot be found.
 */
#include "platform/process.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <uuid/uuid.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace platform {

namespace {

// An empty path stays empty and does not become "/".
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An XDG base folder: the variable when it holds an absolute path, else the
// folder below the home folder.
std::optional<std::string> BaseFolder(const char* variable, const char* belowHome) {
    // A relative value is ignored; with XDG_DATA_HOME unset and HOME=/home/u, DataFolder gives
    // "/home/u/.local/share/".
    if (const char* env = std::getenv(variable); env && env[0] == '/') return WithSlash(env);
    auto home = HomeFolder();
    if (!home) return std::nullopt;
    return WithSlash(*home + "/" + belowHome);
}

// A user folder as xdg-user-dir reads it: its variable (XDG_PICTURES_DIR),
// else its line in user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Bilder".
std::optional<std::string> UserDirectory(const std::string& variable, const std::string& home) {
    // Any non-empty variable wins, even a relative one. Otherwise the first line of the file with
    // the key decides. Surrounding quotes are stripped, and a leading $HOME is replaced, so
    // "$HOME/Bilder" with home /home/u gives "/home/u/Bilder/". A value that is not absolute ends
    // the search with nullopt.
    if (const char* env = std::getenv(variable.c_str()); env && *env) return WithSlash(env);
    auto config = BaseFolder("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    std::ifstream in(*config + "user-dirs.dirs");
    const std::string key = variable + "=";
    std::string line;
    while (std::getline(in, line)) {
        std::string_view view(line);
        if (!view.starts_with(key)) continue;
        view.remove_prefix(key.size());
        if (view.size() >= 2 && view.front() == '"' && view.back() == '"') view = view.substr(1, view.size() - 2);
        std::string value(view);
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        if (value.empty() || value.front() != '/') return std::nullopt;
        return WithSlash(value);
    }
    return std::nullopt;
}

} // namespace

std::string ProgramPath() {
    char buf[PATH_MAX];
    // readlink does not add a NUL terminator, so the string is built from the returned length; on
    // failure the result is empty.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string ModulePathOf(const void* symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    // Symbolic links are resolved when possible; otherwise the name dladdr reported is returned as
    // it is.
    if (::realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return WithSlash(tmp && *tmp ? tmp : "/tmp");
}

std::optional<std::string> ComputerName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::nullopt;
    return std::string(buf).substr(0, 15);
}

std::optional<std::string> UserName() {
    passwd* pw = getpwuid(geteuid());
    if (!pw || !pw->pw_name) return std::nullopt;
    return std::string(pw->pw_name).substr(0, 256);
}

std::optional<std::string> HomeFolder() {
    // $HOME takes precedence over the password entry.
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::string> DocumentsFolder() {
    auto home = HomeFolder();
    if (!home) return std::nullopt;
    if (auto folder = UserDirectory("XDG_DOCUMENTS_DIR", *home)) return folder;
    std::string fallback = *home + "/Documents";
    // Unlike PicturesFolder, this fallback is returned only when the folder exists.
    if (IsFolder(fallback)) return WithSlash(fallback);
    return std::nullopt;
}

std::optional<std::string> PicturesFolder() {
    auto home = HomeFolder();
    if (!home) return std::nullopt;
    if (auto folder = UserDirectory("XDG_PICTURES_DIR", *home)) return folder;
    return WithSlash(*home + "/Pictures");
}

std::optional<std::string> DataFolder() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> ConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

std::optional<std::string> StateFolder() { return BaseFolder("XDG_STATE_HOME", ".local/state"); }

std::optional<std::string> WaylandDisplay() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return std::nullopt;
    return std::string(display);
}

std::optional<std::string> DisplayName() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    // Names of single-instance objects are made from this: every spelling of
    // one display must give the same text. ":0", ":0.1", "unix:0" and ":00"
    // all reach display 0 over the local socket; the screen is not part of it.
    const std::string_view text(display);
    // The last colon separates host from number. For example, "unix:00.1" gives host "unix", which
    // is dropped, and number "00", which becomes "0", so the result is ":0". Text without any
    // colon is returned unchanged.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::string(text);
    std::string_view host = text.substr(0, colon);
    std::string_view number = text.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (host == "unix") host = {};
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    return std::string(host) + ":" + std::string(number);
}

std::optional<uint32_t> AuditSessionId() {
    std::ifstream in("/proc/self/sessionid");
    unsigned long long id = 0;
    // 4294967295 means no session, and larger values are rejected too.
    if (!(in >> id) || id >= 4294967295ULL) return std::nullopt;
    return uint32_t(id);
}

std::string NewUuidText() {
    uuid_t id;
    uuid_generate(id);
    // 36 characters plus the terminating NUL.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

// Calls gettid through syscall, which returns the kernel's id for this thread rather than the
// process id.
uint32_t CurrentThreadId() { return uint32_t(::syscall(SYS_gettid)); }

} // namespace platform

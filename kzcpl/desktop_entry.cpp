/*
 * Keeps the control panel's registrations as desktop entries in the user's data folder. Register
 * checks its texts and builds the Exec line from the command callback's arguments. It then writes
 * the icon PNG into the hicolor folder for its size, and the entry last, each through a temporary
 * file renamed into place. Unregister deletes the entry, then any icon of the sizes 16, 32 and 48.
 */
#include "kzcpl/desktop_entry.h"
#include "cmlib/env/module_environment.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace kzcpl {

namespace {

constexpr const char* kPrefix = "glasspane-cpl-";

// Registration names become file names: keep letters, digits, '-' and '_'.
std::string FileStem(const std::string& name) {
    std::string stem = kPrefix;
    // For example, "My Panel.1" gives "glasspane-cpl-My_Panel_1". Distinct names such as "a b" and
    // "a_b" share one stem.
    for (char c : name) stem += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return stem;
}

bool HasControlCharacters(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

// Replaces the file with the bytes as a whole: a reader never sees half of it.
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".tmp-" + platform::NewUuidText();
    {
        // O_EXCL with a freshly named file fails rather than writing into one that already exists.
        platform::UniqueFd fd(::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
        if (!fd) return false;
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            // A write of zero bytes counts as failure, so the loop can't spin forever.
            if (n <= 0) {
                ::unlink(temporary.c_str());
                return false;
            }
            done += size_t(n);
        }
        // The bytes reach the disk before the rename makes them visible under the final name.
        if (::fsync(fd.get()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    // The temporary file sits beside the target, so rename swaps the old file for the new one in
    // one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// A string key's value: the file's escapes apply to backslashes.
std::string StringValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // For example, a\b becomes a\\b.
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Keeps the trailing '/': "/d/x.png" gives "/d/". A path without '/' gives an empty string, since
// npos plus one wraps to 0.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

} // namespace

std::optional<std::string> ExecArgument(const std::string& argument) {
    if (HasControlCharacters(argument)) return std::nullopt;
    std::string quoted = "\"";
    for (char c : argument) {
        // For example, a$b becomes "a\$b" after quoting, and "a\\$b" once StringValue doubles the
        // backslash. '%' is doubled because it begins a field code in Exec.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The string escape of the file applies before the quoting: every backslash doubles.
    return StringValue(quoted);
}

DesktopEntryRegistry::DesktopEntryRegistry(std::function<std::vector<std::string>()> command)
    : command_(std::move(command)) {}

std::optional<std::string> DesktopEntryRegistry::EntryPath(const std::string& name) {
    auto data = platform::DataFolder();
    if (!data) return std::nullopt;
    return *data + "applications/" + FileStem(name) + ".desktop";
}

std::optional<std::string> DesktopEntryRegistry::IconPath(const std::string& name, int size) {
    auto data = platform::DataFolder();
    if (!data) return std::nullopt;
    std::string edge = std::to_string(size);
    return *data + "icons/hicolor/" + edge + "x" + edge + "/apps/" + FileStem(name) + ".png";
}

bool DesktopEntryRegistry::Register(const std::string& name, const std::string& libraryPath,
                                    const std::string& appletName, const std::string& description,
                                    const cmlib::res::Image* icon) {
    auto entry = EntryPath(name);
    if (!entry || HasControlCharacters(appletName) || HasControlCharacters(description) ||
        HasControlCharacters(libraryPath))
        return false;
    // The callback is called on each registration, not at construction.
    const std::vector<std::string> command = command_();
    if (command.empty()) return false;
    std::string exec;
    for (const std::string& argument : command) {
        auto quoted = ExecArgument(argument);
        if (!quoted) return false;
        exec += (exec.empty() ? "" : " ") + *quoted;
    }
    // Every argument, command.front() included, has already passed ExecArgument, so TryExec
    // carries no control characters.
    std::string text = "[Desktop Entry]\nType=Application\nName=" + appletName + "\nComment=" + description +
                       "\nExec=" + exec + "\nTryExec=" + StringValue(command.front()) +
                       "\nCategories=Settings;\nX-Glasspane-Applet=" + libraryPath + "\n";
    // The icon is written before the entry, so a failed icon write leaves no entry. The Icon key
    // names the stem, not the path, so the icon is looked up through the icon theme.
    if (icon) {
        auto iconPath = IconPath(name, icon->size);
        if (!iconPath) return false;
        cmlib::CreateFolderPath(FolderOf(*iconPath));
        if (!WriteFileAtomically(*iconPath,
                                 std::string(reinterpret_cast<const char*>(icon->png.data()), icon->png.size())))
            return false;
        text += "Icon=" + FileStem(name) + "\n";
    }
    cmlib::CreateFolderPath(FolderOf(*entry));
    return WriteFileAtomically(*entry, text);
}

bool DesktopEntryRegistry::Unregister(const std::string& name) {
    auto entry = EntryPath(name);
    // Fails when there is no entry to remove. Icons are removed only after the entry is gone, and
    // a missing icon is ignored.
    if (!entry || ::unlink(entry->c_str()) != 0) return false;
    for (int size : {16, 32, 48})
        if (auto icon = IconPath(name, size)) ::unlink(icon->c_str());
    return true;
}

} // namespace kzcpl

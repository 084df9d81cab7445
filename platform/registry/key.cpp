/*
 * Implements the key object on top of the folder-per-key layout. Each key path is split into names
 * and mapped to one folder per level below the hive's folder; the resulting State holds the hive,
 * the path as given, that folder and the access mode. Every read re-reads and parses the whole
 * values file, so nothing is cached between calls. Every write goes through RewriteValues, which
 * locks the key, re-reads, edits and atomically replaces the values file. Sub-keys are found by
 * listing the key's folder and mapping folder names back to key names.
 */
#include "platform/registry.h"

#include "platform/registry/error.h"
#include "platform/registry/files.h"
#include "platform/registry/names.h"
#include "platform/registry/owner_only.h"
#include "platform/registry/values_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace platform::registry {

using namespace detail;

namespace {

// Used as the prefix of error messages: LocalMachine with "Software\X" gives "HKLM\Software\X",
// and an empty path gives just "HKLM".
std::string DisplayName(Hive hive, std::string_view path) {
    std::string name(HiveName(hive));
    if (!path.empty()) name += "\\" + std::string(path);
    return name;
}

} // namespace

// folder is computed once when the key is opened or created, so later calls work on that folder
// even if the key is removed meanwhile; access is only consulted by Set and Delete.
struct Key::State {
    Hive hive;
    std::string path;
    std::string folder;
    Access access;
    std::string DisplayName() const { return registry::DisplayName(hive, path); }
    std::string ValuesPath() const { return folder + "/" + std::string(kValuesFile); }
};

namespace {

Readers ReadersOf(Hive hive) { return IsSharedHive(hive) ? Readers::Everyone : Readers::Owner; }

// Builds the path without checking it exists: names {"Software", "X"} give HiveFolder(hive) + "/"
// + FolderNameOf("Software") + "/" + FolderNameOf("X").
std::string FolderOf(Hive hive, const std::vector<std::string>& names) {
    std::string folder = HiveFolder(hive);
    for (const auto& name : names) folder += "/" + FolderNameOf(name);
    return folder;
}

// Creates every prefix ending before a '/', then the whole path, accepting EEXIST at each step.
// For "/a/b", the empty prefix before the leading slash is skipped, then "/a" and "/a/b" are made;
// start then passes the end and the loop stops.
bool MakeFolders(const std::string& path, Error* error) {
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        partial = path.substr(0, end);
        if (!partial.empty() && ::mkdir(partial.c_str(), kOwnerFolderMode) != 0 && errno != EEXIST)
            return Fail(error, errno, ErrnoText(errno, partial));
        start = end + 1;
    }
    return true;
}

// Stores made before folders were created owner-only are tightened on the
// way to every key written: the folders and their name files. The shared
// hive is meant to be read by all.
void RestrictKeyFolders(Hive hive, const std::string& folder) {
    if (IsSharedHive(hive)) return;
    const std::string hiveFolder = HiveFolder(hive);
    // The min keeps substr from throwing when folder is the hive folder itself, which yields an
    // empty relative part; for hive "/r/HKCU" and folder "/r/HKCU/s" the part passed is "s".
    RestrictFolderChain(hiveFolder, std::string_view(folder).substr(std::min(folder.size(), hiveFolder.size() + 1)),
                        kNameFile);
}

bool CheckWritable(const std::string& folder, const std::string& keyName, Error* error) {
    // AT_EACCESS checks with the effective ids; both write and search permission are needed to add
    // files to the folder.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    const int code = errno;
    return Fail(
        error, code,
        keyName + ": " + (code == EACCES ? "access denied (" + folder + " is not writable)" : ErrnoText(code, folder)));
}

// Read, change and replace the values file under the key's lock, so that
// concurrent writers each see the other's result. change returns false (with
// *error set) to leave the file as it is.
template <typename Change>
bool RewriteValues(const Key& key, Error* error, Change&& change) {
    RestrictKeyFolders(key.GetHive(), key.Folder());
    // The lock is taken before reading, so a value another writer stored since this key was opened
    // is kept rather than overwritten.
    auto lock = KeyLock::Acquire(key.Folder(), error);
    if (!lock) return false;
    auto values = key.Values(error);
    if (!values || !change(*values)) return false;
    // Leftover temporaries are cleared only here, while the lock guarantees no other writer is in
    // the middle of a replacement.
    RemoveLeftoverTemporaries(key.Folder(), kValuesFile);
    return ReplaceFile(key.Folder(), kValuesFile, FormatValuesFile(*values), ReadersOf(key.GetHive()), error);
}

} // namespace

Key::Key(std::unique_ptr<State> state) : state_(std::move(state)) {}
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

Hive Key::GetHive() const { return state_->hive; }
const std::string& Key::Path() const { return state_->path; }
const std::string& Key::Folder() const { return state_->folder; }

std::optional<Key> Key::Open(Hive hive, std::string_view path, Access access, Error* error) {
    auto names = SplitKeyPath(path, error);
    if (!names) return std::nullopt;
    // Hive keys always exist; their folders are made by the first write.
    if (names->empty() && access == Access::Write) return Create(hive, path, error);
    auto state = std::make_unique<State>(State{hive, std::string(path), FolderOf(hive, *names), access});
    if (!names->empty()) {
        struct stat st {};
        // ENOTDIR means a file stands where a parent folder should be, and a non-folder at the key
        // path is no key either; both report a missing key.
        const int code = ::stat(state->folder.c_str(), &st) != 0 ? (errno == ENOTDIR ? ENOENT : errno)
                         : S_ISDIR(st.st_mode)                   ? 0
                                                                 : ENOENT;
        if (code != 0) {
            Fail(error, code,
                 state->DisplayName() + ": " + (code == ENOENT ? "no such key" : ErrnoText(code, state->folder)));
            return std::nullopt;
        }
    }
    // Write access is checked once here; Set and Delete rely on this and on the lock and rename
    // failing later.
    if (access == Access::Write && !CheckWritable(state->folder, state->DisplayName(), error)) return std::nullopt;
    return Key(std::move(state));
}

std::optional<Key> Key::Create(Hive hive, std::string_view path, Error* error) {
    auto names = SplitKeyPath(path, error);
    if (!names) return std::nullopt;
    std::string folder = HiveFolder(hive);
    const Readers readers = ReadersOf(hive);
    Error failure;
    // failure collects the inner error, so the message below can be prefixed with the key's
    // display name. Existing levels are accepted by CreateKeyFolder, which makes Create
    // idempotent.
    bool made = IsFolder(folder) || MakeFolders(folder, &failure);
    for (size_t i = 0; made && i < names->size(); ++i) {
        const std::string folderName = FolderNameOf((*names)[i]);
        made = CreateKeyFolder(folder, folderName, (*names)[i], readers, &failure);
        folder += "/" + folderName;
    }
    if (!made) {
        Fail(error, failure.code, DisplayName(hive, path) + ": " + failure.text);
        return std::nullopt;
    }
    RestrictKeyFolders(hive, folder);
    auto state = std::make_unique<State>(State{hive, std::string(path), folder, Access::Write});
    if (!CheckWritable(folder, state->DisplayName(), error)) return std::nullopt;
    return Key(std::move(state));
}

bool Key::DeleteTree(Hive hive, std::string_view path, Error* error) {
    auto names = SplitKeyPath(path, error);
    if (!names) return false;
    if (names->empty()) return Fail(error, EINVAL, "a hive can't be deleted");
    const std::string folder = FolderOf(hive, *names);
    // DeleteTree takes no key lock; the removal relies on RemoveKeyFolder moving the folder aside
    // in one rename.
    if (!IsFolder(folder)) return Fail(error, ENOENT, DisplayName(hive, path) + ": no such key");
    Error failure;
    if (RemoveKeyFolder(folder, &failure)) return true;
    return Fail(error, failure.code, DisplayName(hive, path) + ": " + failure.text);
}

std::optional<std::vector<Value>> Key::Values(Error* error) const {
    auto text = ReadWholeFile(state_->ValuesPath());
    if (!text) {
        const int code = errno;
        // errno is read before any other call can change it; ReadWholeFile leaves it set on
        // failure.
        if (code == ENOENT) {
            // No values file is a key without values, unless the key is gone.
            if (state_->path.empty() || IsFolder(state_->folder)) return std::vector<Value>{};
            Fail(error, ENOENT, state_->DisplayName() + ": no such key");
            return std::nullopt;
        }
        Fail(error, code, state_->DisplayName() + ": " + ErrnoText(code, state_->ValuesPath()));
        return std::nullopt;
    }
    // The path is passed so that an error for a damaged file can name it.
    return ParseValuesFile(*text, state_->ValuesPath(), error);
}

std::optional<Value> Key::Query(std::string_view name, Error* error) const {
    auto values = Values(error);
    if (!values) return std::nullopt;
    // The first value whose name matches under SameName wins, and it is moved out of the freshly
    // parsed vector.
    for (auto& value : *values)
        if (SameName(value.name, name)) return std::move(value);
    Fail(error, ENOENT, state_->DisplayName() + ": no value \"" + std::string(name) + "\"");
    return std::nullopt;
}

std::optional<Value> Key::Enum(size_t index, Error* error) const {
    auto values = Values(error);
    if (!values) return std::nullopt;
    // Each call parses the file again, so enumerating indexes 0 to n costs n parses, and a write
    // between calls can shift which value an index gives.
    if (index < values->size()) return std::move((*values)[index]);
    Fail(error, ENOENT, state_->DisplayName() + ": no value at index " + std::to_string(index));
    return std::nullopt;
}

std::optional<std::vector<std::string>> Key::SubKeys(Error* error) const {
    std::vector<std::string> keys;
    DIR* dir = ::opendir(state_->folder.c_str());
    if (!dir) {
        const int code = errno;
        // A hive without a folder simply has no sub-keys.
        if (code == ENOENT && state_->path.empty()) return keys;
        Fail(error, code,
             state_->DisplayName() + ": " + (code == ENOENT ? "no such key" : ErrnoText(code, state_->folder)));
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> found; // folded, spelled
    while (const dirent* entry = ::readdir(dir)) {
        auto folded = KeyNameOfFolder(entry->d_name);
        if (!folded) continue;
        const std::string folder = state_->folder + "/" + entry->d_name;
        // Some filesystems report DT_UNKNOWN, so a stat decides whether the entry is a folder.
        if (entry->d_type != DT_DIR && (entry->d_type != DT_UNKNOWN || !IsFolder(folder))) continue;
        auto spelled = ReadWholeFile(folder + "/" + std::string(kNameFile));
        // A name file edited by hand to another name would break the mapping.
        if (!spelled || !SameName(*spelled, *folded)) spelled = folded;
        found.emplace_back(std::move(*folded), std::move(*spelled));
    }
    ::closedir(dir);
    // Sorting by folded name gives an order that does not depend on readdir; pairs with equal
    // folded names are ordered by spelling.
    std::sort(found.begin(), found.end());
    for (auto& [folded, spelled] : found) keys.push_back(std::move(spelled));
    return keys;
}

bool Key::Set(const Value& value, Error* error) {
    if (state_->access != Access::Write) return Fail(error, EACCES, state_->DisplayName() + ": key opened for reading");
    if (!CheckValueName(value.name, error)) return false;
    // Value::Number and Value::Number64 produce 4 and 8 bytes, so only hand-built values can fail
    // this check.
    if ((value.type == ValueType::Dword && value.data.size() != 4) ||
        (value.type == ValueType::Qword && value.data.size() != 8))
        return Fail(error, EINVAL, "value \"" + value.name + "\": a number of the wrong size");
    return RewriteValues(*this, error, [&](std::vector<Value>& values) {
        auto existing =
            std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, value.name); });
        // An existing value is updated in place, keeping its position and its stored spelling; a
        // new one is appended, which keeps Enum indexes of earlier values stable.
        if (existing != values.end()) {
            existing->type = value.type;
            existing->data = value.data;
        } else {
            values.push_back(value);
        }
        return true;
    });
}

bool Key::Delete(std::string_view name, Error* error) {
    if (state_->access != Access::Write) return Fail(error, EACCES, state_->DisplayName() + ": key opened for reading");
    return RewriteValues(*this, error, [&](std::vector<Value>& values) {
        auto existing =
            std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, name); });
        if (existing == values.end())
            return Fail(error, ENOENT, state_->DisplayName() + ": no value \"" + std::string(name) + "\"");
        values.erase(existing);
        return true;
    });
}

std::unique_ptr<ChangeNotifier> Key::WatchValues(Error* error) const {
    auto notifier = ChangeNotifier::Start(state_->folder);
    if (!notifier) {
        // ChangeNotifier::Start reports failure through errno, which is turned into an Error here;
        // the null pointer is still returned.
        const int code = errno;
        Fail(error, code, state_->DisplayName() + ": " + ErrnoText(code, state_->folder));
    }
    return notifier;
}

// Any failure, from opening the key through the lookup, becomes nullopt and the error details are
// dropped.
std::optional<std::string> ReadText(Hive hive, std::string_view path, std::string_view name) {
    auto key = Key::Open(hive, path, Access::Read);
    if (!key) return std::nullopt;
    auto value = key->Query(name);
    if (!value) return std::nullopt;
    return value->AsText();
}

std::optional<uint32_t> ReadDword(Hive hive, std::string_view path, std::string_view name) {
    auto key = Key::Open(hive, path, Access::Read);
    if (!key) return std::nullopt;
    auto value = key->Query(name);
    if (!value) return std::nullopt;
    // Also gives nullopt when the value exists but is not a Dword.
    return value->AsDword();
}

} // namespace platform::registry

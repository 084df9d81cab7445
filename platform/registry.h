#pragma once
#include "platform/unique_fd.h"
#include "platform/waitable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A hierarchical, typed, persistent key/value store kept in plain files:
// one folder per key, the key's values in one file of .reg export syntax.
namespace platform::registry {

enum class Hive { LocalMachine, CurrentUser };

enum class ValueType : uint32_t {
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    MultiString = 7,
    Qword = 11,
};

// Data is held as the store's bytes: text without terminator for String and
// ExpandString, 4 / 8 little-endian bytes for Dword / Qword, each string
// followed by a NUL for MultiString, raw bytes for Binary.
struct Value {
    std::string name;
    ValueType type = ValueType::String;
    std::string data;

    static Value Text(std::string name, std::string text, ValueType type = ValueType::String);
    static Value Number(std::string name, uint32_t number);
    static Value Number64(std::string name, uint64_t number);
    static Value Strings(std::string name, const std::vector<std::string>& strings);

    // The data read as text whatever its type: string types as they are,
    // numbers in decimal, multi-strings joined with NULs, binary as bytes.
    std::string AsText() const;
    std::optional<uint32_t> AsDword() const; // only for Dword values
    std::optional<uint64_t> AsQword() const; // only for Qword values
    std::vector<std::string> AsStrings() const;
};

// What went wrong. code is an errno value: ENOENT (missing key or value, or
// an enumeration index past the end), EACCES (not writable or opened for
// reading), EINVAL (bad name), EBADMSG (damaged values file), ...
struct Error {
    int code = 0;
    std::string text; // names the file and line for a damaged values file
};

enum class Access { Read, Write };

// Root folder of the user's store: $GLASSPANE_REGISTRY, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/glasspane/registry.
std::string RootFolder();
// Root folder of the machine-wide store of a system installation:
// $GLASSPANE_SYSTEM_REGISTRY, else /etc/glasspane/registry.
std::string SystemRootFolder();
// The folder a hive lives in. HKCU: RootFolder()/HKCU. HKLM: the machine-wide
// SystemRootFolder()/HKLM when that folder exists and $GLASSPANE_REGISTRY is
// not set, else RootFolder()/HKLM.
std::string HiveFolder(Hive hive);
// True for the machine-wide HKLM: every user reads it, root writes it, so its
// folders and files are made readable by all instead of owner-only.
bool IsSharedHive(Hive hive);
std::string_view HiveName(Hive hive);     // "HKLM" / "HKCU"
std::string_view HiveLongName(Hive hive); // "HKEY_LOCAL_MACHINE" / "HKEY_CURRENT_USER"
// Parses "HKLM\..." / "HKEY_LOCAL_MACHINE\..." / "HKCU\..." / "HKEY_CURRENT_USER\...".
std::optional<Hive> ParseHive(std::string_view name);

// A full key name split into its hive and the path below it.
struct KeyName {
    Hive hive = Hive::LocalMachine;
    std::string path;
};
// "HKLM\Software\X" -> {LocalMachine, "Software\X"}; the hive alone gives an empty path.
std::optional<KeyName> ParseKeyName(std::string_view name);

class ChangeNotifier;

// An open key. Paths are backslash-separated key names relative to the hive;
// names are case-insensitive and case-preserving. Any byte but NUL and '\' may
// be part of a key name ("..", "a/b" and ".x" are ordinary names); an empty
// path is the hive itself, which always exists.
class Key {
public:
    // Opens an existing key. std::nullopt and *error set on failure; EACCES
    // for Write when the key's folder is not writable.
    static std::optional<Key> Open(Hive hive, std::string_view path, Access access, Error* error = nullptr);
    // Opens the key, creating it and every missing parent (always for Write).
    static std::optional<Key> Create(Hive hive, std::string_view path, Error* error = nullptr);
    // Deletes a key and everything below it.
    static bool DeleteTree(Hive hive, std::string_view path, Error* error = nullptr);

    Key(Key&&) noexcept;
    Key& operator=(Key&&) noexcept;
    ~Key();

    Hive GetHive() const;
    const std::string& Path() const;   // as given, case preserved
    const std::string& Folder() const; // the key's folder on disk

    std::optional<Value> Query(std::string_view name, Error* error = nullptr) const;
    // Values in stable order (file order; new values are appended).
    std::optional<Value> Enum(size_t index, Error* error = nullptr) const;
    std::optional<std::vector<Value>> Values(Error* error = nullptr) const;
    std::optional<std::vector<std::string>> SubKeys(Error* error = nullptr) const;

    bool Set(const Value& value, Error* error = nullptr);
    bool Delete(std::string_view name, Error* error = nullptr);

    // Notification of value changes of this key (not of its sub-keys).
    std::unique_ptr<ChangeNotifier> WatchValues(Error* error = nullptr) const;

private:
    struct State;
    explicit Key(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Readable descriptor that fires when a value of the watched key changes.
// Acquire() drains the pending notifications, so one change wakes one wait.
// A deleted key fires once; the notifier then waits for the key to be made
// again, fires when it is, and goes on reporting its changes.
class ChangeNotifier final : public Waitable {
public:
    // Watches the key folder, which must exist; nullptr with errno set otherwise.
    static std::unique_ptr<ChangeNotifier> Start(std::string folder);
    int WaitFd() const noexcept override { return fd_.get(); }
    bool Acquire() noexcept override;

private:
    ChangeNotifier(UniqueFd inotify, std::string folder, int watch);
    bool Arm();

    UniqueFd fd_;
    std::string folder_;
    int watch_;           // the one watch in use; events of earlier ones are stale
    std::string awaited_; // empty while the key folder itself is watched, else
                          // the folder whose creation below the watched one matters
};

// Helpers for the common single-value reads of the programs.
std::optional<std::string> ReadText(Hive hive, std::string_view path, std::string_view name);
std::optional<uint32_t> ReadDword(Hive hive, std::string_view path, std::string_view name);

} // namespace platform::registry

/*
 * Compares, checks and stores key and value names. Folding changes only ASCII A to Z, so all other
 * bytes, UTF-8 included, compare exactly. SplitKeyPath and CheckValueName enforce the limits
 * before a name reaches the store. FolderNameOf and KeyNameOfFolder map key names to folder names
 * and back; the reverse accepts only the exact spelling that the forward mapping writes.
 */
#include "platform/registry/names.h"

#include "platform/registry/error.h"

#include <cerrno>

namespace platform::registry::detail {

namespace {

constexpr size_t kMaxKeyNameBytes = 255;
constexpr size_t kMaxValueNameBytes = 16383;

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// '%' itself is escaped, so every '%' in a folder name starts an escape; a dot is escaped only at
// the start, so ".x" becomes "%2Ex".
bool NeedsEscape(unsigned char c, size_t position) {
    return c < 0x20 || c == 0x7f || c == '%' || c == '/' || (c == '.' && position == 0);
}

// Uppercase only, matching the digits FolderNameOf writes, so "%2e" is refused.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldChar(c);
    return folded;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

// One backslash is dropped at each end: "\A\B\" gives A and B, "" or "\" gives no names (the hive
// itself), and "A\\B" fails on its empty name.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path, Error* error) {
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    std::vector<std::string> names;
    if (path.empty()) return names;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (name.empty()) {
            Fail(error, EINVAL, "empty key name in \"" + std::string(path) + "\"");
            return std::nullopt;
        }
        if (name.find('\0') != std::string_view::npos) {
            Fail(error, EINVAL, "key name holds a NUL byte");
            return std::nullopt;
        }
        if (name.size() > kMaxKeyNameBytes) {
            Fail(error, EINVAL, "key name longer than 255 bytes: \"" + std::string(name) + "\"");
            return std::nullopt;
        }
        names.emplace_back(name);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return names;
}

bool CheckValueName(std::string_view name, Error* error) {
    // The length 3 keeps the NUL in the set; a plain "\0\r\n" would end at the NUL and search for
    // nothing.
    if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        return Fail(error, EINVAL, "value name holds a NUL, CR or LF byte");
    if (name.size() > kMaxValueNameBytes) return Fail(error, EINVAL, "value name longer than 16383 bytes");
    return true;
}

// Folding comes first, so "Foo" and "FOO" share the folder "foo"; "a/b" becomes "a%2Fb".
std::string FolderNameOf(std::string_view keyName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string folder;
    folder.reserve(keyName.size());
    for (size_t i = 0; i < keyName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(FoldChar(keyName[i]));
        if (NeedsEscape(c, i)) {
            folder += '%';
            folder += kHex[c >> 4];
            folder += kHex[c & 15];
        } else {
            folder += char(c);
        }
    }
    return folder;
}

// Decodes %XX escapes, then re-encodes the result and compares: "A" and "%41" both decode to A but
// re-encode to "a", so both are refused.
std::optional<std::string> KeyNameOfFolder(std::string_view folderName) {
    std::string name;
    for (size_t i = 0; i < folderName.size(); ++i) {
        char c = folderName[i];
        if (c == '%') {
            // An escape needs two more characters, so "%4" at the end fails.
            if (i + 2 >= folderName.size()) return std::nullopt;
            int high = HexDigit(folderName[i + 1]), low = HexDigit(folderName[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = char(high * 16 + low);
            i += 2;
        }
        name += c;
    }
    // Only the canonical spelling is a key; anything else was not made here.
    if (name.empty() || FolderNameOf(name) != folderName) return std::nullopt;
    return name;
}

} // namespace platform::registry::detail

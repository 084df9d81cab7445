/*
 * Reads, applies and writes registry files in the .reg text format. ParseRegFile decodes the
 * bytes, checks the header line and builds a list of sections, each a key with its value lines. It
 * checks syntax and key paths without touching the store. ApplyRegFile then replays the sections
 * in file order, and ExportRegFile writes a key and everything below it. Value lines themselves
 * are read and written by ParseValueLine and FormatValueLine.
 */
#include "platform/registry/reg_file.h"

#include "platform/registry/error.h"
#include "platform/registry/names.h"
#include "platform/registry/utf16.h"

#include <cerrno>

namespace platform::registry {

using namespace detail;

namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Bom = "\xFF\xFE";

std::string SectionName(Hive hive, std::string_view path) {
    std::string name(HiveLongName(hive));
    if (!path.empty()) name += "\\" + std::string(path);
    return name;
}

// Writes the key's section, its values and a blank line, then each sub-key depth first, so a
// parent's section comes before its children's; the first failure ends the whole export.
bool ExportKey(Hive hive, const std::string& path, std::string& out, Error* error) {
    auto key = Key::Open(hive, path, Access::Read, error);
    if (!key) return false;
    auto values = key->Values(error);
    if (!values) return false;
    auto subKeys = key->SubKeys(error);
    if (!subKeys) return false;
    out += "[" + SectionName(hive, path) + "]\n";
    for (const Value& value : *values) out += FormatValueLine(value);
    out += "\n";
    for (const auto& subKey : *subKeys)
        if (!ExportKey(hive, path.empty() ? subKey : path + "\\" + subKey, out, error)) return false;
    return true;
}

} // namespace

std::optional<std::vector<RegSection>> ParseRegFile(std::string_view bytes, const std::string& fileName, Error* error) {
    std::string text;
    if (bytes.starts_with(kUtf16Bom)) {
        auto decoded = Utf16LeToUtf8(bytes.substr(kUtf16Bom.size()));
        if (!decoded) {
            Fail(error, EBADMSG, fileName + ": UTF-16 file with an odd number of bytes");
            return std::nullopt;
        }
        text = std::move(*decoded);
    } else {
        // A UTF-8 byte order mark is dropped; without a mark the bytes are read as they are.
        text = bytes.starts_with(kUtf8Bom) ? bytes.substr(kUtf8Bom.size()) : bytes;
    }

    std::vector<RegSection> sections;
    LineReader reader(text);
    TextLine line;
    // Reports at the line last read, as file:line: message, and yields nullopt for the caller to
    // return.
    const auto bad = [&](const std::string& message) {
        Fail(error, EBADMSG, fileName + ":" + std::to_string(line.number) + ": " + message);
        return std::nullopt;
    };
    if (!reader.Next(line) || (line.text != kHeader5 && line.text != kHeader4)) {
        if (line.number == 0) line.number = 1;
        return bad("not a registry file: the first line must be \"" + std::string(kHeader5) + "\"");
    }
    // The header that was read picks how value data is encoded: UTF-16 for version 5, plain bytes
    // for REGEDIT4.
    const TextEncoding encoding = line.text == kHeader5 ? TextEncoding::Utf16 : TextEncoding::Bytes;

    while (reader.Next(line)) {
        if (line.text.front() == '[') {
            if (line.text.back() != ']') return bad("a key section must end with ']'");
            // "[-HKEY_CURRENT_USER\A]" marks the key HKEY_CURRENT_USER\A for deletion.
            std::string_view name = std::string_view(line.text).substr(1, line.text.size() - 2);
            RegSection section;
            section.line = line.number;
            if (!name.empty() && name.front() == '-') {
                section.erase = true;
                name.remove_prefix(1);
            }
            auto key = ParseKeyName(name);
            if (!key)
                return bad("unknown hive in \"" + std::string(name) + "\" (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)");
            Error nameError;
            // The split result is dropped: this only brings up a bad path as a parse error with
            // its line number.
            if (!SplitKeyPath(key->path, &nameError)) return bad(nameError.text);
            section.key = std::move(*key);
            sections.push_back(std::move(section));
            continue;
        }
        if (!IsValueLine(line.text)) return bad("expected a [KEY] section or a \"Name\"=value line");
        if (sections.empty()) return bad("a value before the first [KEY] section");
        // A [-KEY] section deletes the key, so it may hold no values.
        if (sections.back().erase) return bad("a value in a key section that deletes the key");
        std::string message;
        auto value = ParseValueLine(line.text, encoding, &message);
        if (!value) return bad(message);
        sections.back().values.push_back(std::move(*value));
    }
    return sections;
}

// A failure stops the run at once and leaves earlier sections applied. A key or value that is
// already gone counts as deleted, and a section with no values still creates its key.
bool ApplyRegFile(const std::vector<RegSection>& sections, Error* error) {
    for (const RegSection& section : sections) {
        Error failure;
        if (section.erase) {
            if (!Key::DeleteTree(section.key.hive, section.key.path, &failure) && failure.code != ENOENT)
                return Fail(error, failure.code, failure.text);
            continue;
        }
        auto key = Key::Create(section.key.hive, section.key.path, error);
        if (!key) return false;
        for (const ValueLine& line : section.values) {
            if (line.erase) {
                if (!key->Delete(line.value.name, &failure) && failure.code != ENOENT)
                    return Fail(error, failure.code, failure.text);
            } else if (!key->Set(line.value, error)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<std::string> ExportRegFile(Hive hive, std::string_view path, Error* error) {
    std::string out(kHeader5);
    out += "\n\n";
    if (!ExportKey(hive, std::string(path), out, error)) return std::nullopt;
    return out;
}

} // namespace platform::registry

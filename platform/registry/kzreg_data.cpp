/*
 * Translates the command line's spelling of value types and data into Value objects, and shows
 * stored values back as text. One table maps REG_* names to ValueType in both directions, matching
 * names in any case on input. ValueFromData reads /d text by type: strings as they are, DWORD and
 * QWORD in decimal or 0x hex, multi-strings split at a separator, and every other type as pairs of
 * hex digits. DisplayData writes values in that same notation.
 */
#include "platform/registry/kzreg_data.h"

#include "platform/registry/names.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace kzreg {

using platform::registry::Value;
using platform::registry::ValueType;

namespace {

struct TypeEntry {
    std::string_view name;
    ValueType type;
};

// The first matching entry wins in both directions; REG_NONE stands for ValueType(0).
constexpr TypeEntry kTypes[] = {
    {"REG_SZ", ValueType::String},   {"REG_EXPAND_SZ", ValueType::ExpandString}, {"REG_BINARY", ValueType::Binary},
    {"REG_DWORD", ValueType::Dword}, {"REG_MULTI_SZ", ValueType::MultiString},   {"REG_QWORD", ValueType::Qword},
    {"REG_NONE", ValueType(0)},
};

// "0x" or "0X" switches to hex only when digits follow: "0x1F" gives 31, while "0x" alone stays
// decimal and fails on the x. Signs, spaces and values beyond the type's range, such as 4294967296
// for a DWORD, fail too.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    Number number = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Two digits make each byte, in either case: "0aFF" gives the bytes 0x0A and 0xFF. An odd count
// fails; empty text gives no bytes.
std::optional<std::string> ParseHexDigits(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned byte = 0;
        auto [end, status] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (status != std::errc() || end != text.data() + i + 2) return std::nullopt;
        bytes += char(byte);
    }
    return bytes;
}

} // namespace

std::optional<ValueType> ParseTypeName(std::string_view name) {
    for (const auto& entry : kTypes)
        if (platform::registry::detail::SameName(entry.name, name)) return entry.type;
    return std::nullopt;
}

std::string TypeName(ValueType type) {
    for (const auto& entry : kTypes)
        if (entry.type == type) return std::string(entry.name);
    // A type outside the table shows as its number, for example REG_TYPE_11.
    return "REG_TYPE_" + std::to_string(uint32_t(type));
}

std::optional<Value> ValueFromData(std::string name, ValueType type, std::string_view data, std::string_view separator,
                                   std::string* error) {
    switch (type) {
    case ValueType::String:
    case ValueType::ExpandString: return Value::Text(std::move(name), std::string(data), type);
    case ValueType::Dword:
        if (auto number = ParseNumber<uint32_t>(data)) return Value::Number(std::move(name), *number);
        *error =
            "REG_DWORD data must be a number from 0 to 4294967295 (decimal or 0x hex): \"" + std::string(data) + "\"";
        return std::nullopt;
    case ValueType::Qword:
        if (auto number = ParseNumber<uint64_t>(data)) return Value::Number64(std::move(name), *number);
        *error = "REG_QWORD data must be a 64-bit number (decimal or 0x hex): \"" + std::string(data) + "\"";
        return std::nullopt;
    // With the default separator "\0", "a\0b\0" splits into a, b and an empty string, and the one
    // trailing empty string is dropped. Empty data gives no strings at all.
    case ValueType::MultiString: {
        std::vector<std::string> strings;
        if (!data.empty()) {
            // find with an empty separator would match at start every time and never advance, so
            // it is refused when there is data to split.
            if (separator.empty()) {
                *error = "the /s separator must not be empty";
                return std::nullopt;
            }
            size_t start = 0;
            for (;;) {
                size_t end = data.find(separator, start);
                strings.emplace_back(data.substr(start, end == std::string_view::npos ? end : end - start));
                if (end == std::string_view::npos) break;
                start = end + separator.size();
            }
            // "a\0b\0" ends with a separator, not with an empty string.
            if (strings.back().empty()) strings.pop_back();
        }
        return Value::Strings(std::move(name), strings);
    }
    // REG_BINARY, REG_NONE and any other type take hex digits.
    default:
        if (auto bytes = ParseHexDigits(data)) return Value{std::move(name), type, std::move(*bytes)};
        *error = TypeName(type) + " data must be pairs of hex digits: \"" + std::string(data) + "\"";
        return std::nullopt;
    }
}

std::string DisplayData(const Value& value) {
    char text[32];
    // The numeric accessors are tried before the type switch; a number prints in lowercase hex, so
    // 255 prints as 0xff. 32 bytes hold "0x" and 16 digits.
    if (auto number = value.AsDword()) {
        std::snprintf(text, sizeof text, "0x%x", unsigned(*number));
        return text;
    }
    if (auto number = value.AsQword()) {
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(*number));
        return text;
    }
    switch (value.type) {
    case ValueType::String:
    case ValueType::ExpandString: return value.data;
    case ValueType::MultiString: {
        const auto strings = value.AsStrings();
        std::string joined;
        for (size_t i = 0; i < strings.size(); ++i) {
            if (i > 0) joined += "\\0";
            joined += strings[i];
        }
        return joined;
    }
    // Each byte becomes two uppercase hex digits, the form ParseHexDigits reads back: 0x0A and
    // 0xFF give "0AFF".
    default: {
        std::string hex;
        for (unsigned char c : value.data) {
            std::snprintf(text, sizeof text, "%02X", c);
            hex += text;
        }
        return hex;
    }
    }
}

} // namespace kzreg

/*
 * Reads and writes the line syntax of .reg text. LineReader splits a document into logical lines,
 * joining backslash continuations and dropping blank lines and ; comments. ParseValueLine turns
 * one such line into a named Value or a deletion. ParseData chooses between quoted text, dword:
 * and hex(N): forms, and decodes text types stored as hex from UTF-16LE or from single bytes
 * according to TextEncoding. FormatValueLine goes the other way: it uses quoted text or dword:
 * when the data allows, wrapped hex otherwise, in the form ParseValueLine reads with
 * TextEncoding::Utf16. Failures come back as nullopt with a message in *message.
 */
#include "platform/registry/reg_text.h"

#include "platform/registry/utf16.h"

#include <cctype>
#include <cstdio>

namespace platform::registry::detail {

namespace {

// Hex output is broken once a line reaches this many characters, and each continuation line starts
// with two spaces.
constexpr size_t kWrapColumn = 76;

// Strips spaces and tabs at both ends and also a trailing CR, so files with CRLF line ends read
// the same as LF ones.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Only s is folded, so prefix must be given in lower case; "DWORD:" and "Dword:" both match
// "dword:".
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// -1 marks a character that is not a hex digit, and callers test for a negative result before
// using it.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text is only quoted when a reader gets it back unchanged. Quotes have no escape for control
// bytes other than tab, and a CR or LF would be trimmed off or split the line. IsUtf8 must also
// accept the text.
bool IsQuotable(std::string_view text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return IsUtf8(text);
}

// Escapes only backslash and the double quote, the two escapes TakeQuoted accepts, so a value a"b
// is written as "a\"b".
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// Reads a quoted text at s[0] == '"'; returns the text and moves s past it.
std::optional<std::string> TakeQuoted(std::string_view& s, std::string* message) {
    std::string text;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            // Drops the whole quoted text, both quotes included: for "x"=dword:1 it returns x and
            // leaves s as =dword:1.
            s.remove_prefix(i + 1);
            return text;
        }
        if (c == '\\') {
            // Any other escape, or a backslash that is the last character, is refused rather than
            // kept literally.
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                *message = "a backslash in quotes must be followed by \\ or \"";
                return std::nullopt;
            }
            c = s[++i];
        }
        text += c;
    }
    *message = "missing closing quote";
    return std::nullopt;
}

// Reads comma-separated bytes of one or two hex digits each, with white space allowed around them.
// " 01, 2,ff " gives 01 02 ff, and an empty list gives zero bytes.
std::optional<std::string> ParseHexBytes(std::string_view s, std::string* message) {
    std::string bytes;
    s = Trim(s);
    if (s.empty()) return bytes;
    for (;;) {
        s = Trim(s);
        size_t digits = 0;
        int value = 0;
        while (digits < s.size() && HexValue(s[digits]) >= 0) value = value * 16 + HexValue(s[digits++]);
        // Three or more digits in a row are not one byte, so 123 fails instead of being cut down.
        if (digits == 0 || digits > 2) {
            *message = "expected a hex byte (00 to ff)";
            return std::nullopt;
        }
        bytes += char(value);
        s = Trim(s.substr(digits));
        if (s.empty()) return bytes;
        if (s.front() != ',') {
            *message = "expected a comma between hex bytes";
            return std::nullopt;
        }
        s.remove_prefix(1);
        if (Trim(s).empty()) return bytes; // trailing comma, as some writers leave
    }
}

// Used for hex(1), hex(2) and hex(7) data. It converts UTF-16LE to UTF-8 when encoding is Utf16
// and keeps the bytes otherwise. Either way at most one trailing NUL is removed, so a multi-string
// a,NUL,b,NUL,NUL keeps one NUL after each item.
std::optional<std::string> TextFromStored(std::string bytes, TextEncoding encoding, std::string* message) {
    if (encoding == TextEncoding::Utf16) {
        auto text = Utf16LeToUtf8(bytes);
        if (!text) {
            *message = "UTF-16 text with an odd number of bytes";
            return std::nullopt;
        }
        bytes = std::move(*text);
    }
    // Stored text carries one terminating NUL; the store keeps text without it.
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

// The first characters pick the form: a quote means String, a case-insensitive dword: means Dword,
// and hex means Binary, or type N when written hex(N) with N in hex.
std::optional<Value> ParseData(std::string_view data, TextEncoding encoding, std::string* message) {
    Value value;
    if (!data.empty() && data.front() == '"') {
        auto text = TakeQuoted(data, message);
        if (!text) return std::nullopt;
        // Only white space may follow the closing quote.
        if (!Trim(data).empty()) {
            *message = "unexpected text after the closing quote";
            return std::nullopt;
        }
        value.type = ValueType::String;
        value.data = std::move(*text);
        return value;
    }
    if (StartsWithNoCase(data, "dword:")) {
        // dword:3c gives 60. More than 8 digits cannot fit 32 bits, so dword:123456789 is refused.
        std::string_view digits = Trim(data.substr(6));
        uint32_t number = 0;
        if (digits.empty() || digits.size() > 8) {
            *message = "dword: takes 1 to 8 hex digits";
            return std::nullopt;
        }
        for (char c : digits) {
            if (HexValue(c) < 0) {
                *message = "dword: takes 1 to 8 hex digits";
                return std::nullopt;
            }
            number = number * 16 + uint32_t(HexValue(c));
        }
        // The name stays empty here; ParseValueLine fills it in.
        return Value::Number({}, number);
    }
    if (!StartsWithNoCase(data, "hex")) {
        *message = "unknown data form (expected \"text\", dword:, hex: or hex(N):)";
        return std::nullopt;
    }
    data.remove_prefix(3);
    uint32_t type = uint32_t(ValueType::Binary);
    if (!data.empty() && data.front() == '(') {
        size_t close = data.find(')');
        // A missing ')' leaves digits empty and takes the error path, so close is only used below
        // when a ')' was found.
        std::string_view digits = close == std::string_view::npos ? "" : data.substr(1, close - 1);
        if (digits.empty() || digits.size() > 8) {
            *message = "hex(N): needs a hex type number";
            return std::nullopt;
        }
        type = 0;
        for (char c : digits) {
            if (HexValue(c) < 0) {
                *message = "hex(N): needs a hex type number";
                return std::nullopt;
            }
            // hex(b) gives type 11 and hex(7) gives 7. A type not listed in the switch below keeps
            // its raw bytes.
            type = type * 16 + uint32_t(HexValue(c));
        }
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':') {
        *message = "expected ':' after hex";
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(data.substr(1), message);
    if (!bytes) return std::nullopt;
    value.type = ValueType(type);
    // Text types are decoded to UTF-8 without their NUL. Dword and Qword must have exactly 4 or 8
    // bytes. Every other type keeps its bytes as read.
    switch (value.type) {
    case ValueType::String:
    case ValueType::ExpandString:
    case ValueType::MultiString: {
        auto text = TextFromStored(std::move(*bytes), encoding, message);
        if (!text) return std::nullopt;
        value.data = std::move(*text);
        return value;
    }
    case ValueType::Dword:
    case ValueType::Qword: {
        size_t expected = value.type == ValueType::Dword ? 4 : 8;
        if (bytes->size() != expected) {
            *message = "hex(" + std::string(value.type == ValueType::Dword ? "4" : "b") + ") takes exactly " +
                       std::to_string(expected) + " bytes";
            return std::nullopt;
        }
        break;
    }
    default: break;
    }
    value.data = std::move(*bytes);
    return value;
}

// Writes lower-case two-digit hex joined by commas into line, with no comma after the last byte.
// When line reaches kWrapColumn after a comma, it moves to out with a backslash and newline. The
// unfinished last line stays in line for the caller. After "A"=hex: (8 characters) each byte adds
// 3, so the first break comes after the 23rd byte at 77 characters.
void AppendHex(std::string& line, std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        line += kHex[b >> 4];
        line += kHex[b & 15];
        if (i + 1 == bytes.size()) break;
        line += ',';
        if (line.size() >= kWrapColumn) {
            out += line;
            out += "\\\n";
            line = "  ";
        }
    }
}

} // namespace

// Returns the text up to the next LF without the LF, leaving any CR for Trim; number_ counts
// physical lines from 1. A last line without LF is still returned, and text ending in LF yields no
// extra empty line.
bool LineReader::NextPhysical(std::string_view& line) {
    if (position_ >= text_.size()) return false;
    size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    position_ = end + 1;
    ++number_;
    return true;
}

// A ; starts a comment only as the first non-blank character, so a semicolon inside a value is
// kept. The number reported is that of the first physical line, so an error in a continued part is
// reported at the line that opened it.
bool LineReader::Next(TextLine& line) {
    std::string_view physical;
    while (NextPhysical(physical)) {
        std::string_view trimmed = Trim(physical);
        if (trimmed.empty() || trimmed.front() == ';') continue;
        line.number = number_;
        line.text.assign(trimmed);
        while (!line.text.empty() && line.text.back() == '\\' && NextPhysical(physical)) {
            line.text.pop_back();
            line.text += Trim(physical);
        }
        return true;
    }
    return false;
}

// Section headers such as [KEY] start with '[' and so are not value lines.
bool IsValueLine(std::string_view line) { return !line.empty() && (line.front() == '"' || line.front() == '@'); }

std::optional<ValueLine> ParseValueLine(std::string_view line, TextEncoding encoding, std::string* message) {
    ValueLine result;
    line = Trim(line);
    // @ names the default value, which is kept with an empty name.
    if (!line.empty() && line.front() == '@') {
        line.remove_prefix(1);
    } else if (!line.empty() && line.front() == '"') {
        auto name = TakeQuoted(line, message);
        if (!name) return std::nullopt;
        // An empty quoted name is refused so the default value has only one spelling.
        if (name->empty()) {
            *message = "empty value name (the default value is written @)";
            return std::nullopt;
        }
        if (name->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
            *message = "value name holds a NUL, CR or LF byte";
            return std::nullopt;
        }
        result.value.name = std::move(*name);
    } else {
        *message = "expected \"Name\"= or @=";
        return std::nullopt;
    }
    // White space is allowed on both sides of '=', so "Timeout" = dword:3c is read.
    line = Trim(line);
    if (line.empty() || line.front() != '=') {
        *message = "expected '=' after the value name";
        return std::nullopt;
    }
    line = Trim(line.substr(1));
    // For "=-" no data is parsed, and result.value carries only the name.
    if (line == "-") {
        result.erase = true;
        return result;
    }
    auto value = ParseData(line, encoding, message);
    if (!value) return std::nullopt;
    // ParseData leaves the name empty, so the name read above is moved in.
    value->name = std::move(result.value.name);
    result.value = std::move(*value);
    return result;
}

// The name is written @ when empty and quoted otherwise; the data takes the most readable form it
// allows. A Dword named Timeout holding 60 becomes "Timeout"=dword:0000003c.
std::string FormatValueLine(const Value& value) {
    std::string out, line;
    if (value.name.empty())
        line = "@";
    else
        AppendQuoted(line, value.name);
    line += '=';
    switch (value.type) {
    case ValueType::String:
        // Text that cannot be quoted falls through to hex(1):, the same UTF-16LE form used for
        // ExpandString and MultiString.
        if (IsQuotable(value.data)) {
            AppendQuoted(line, value.data);
            out += line;
            out += '\n';
            return out;
        }
        [[fallthrough]];
    case ValueType::ExpandString:
    case ValueType::MultiString: {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(value.type));
        line += prefix;
        // Adds the terminating NUL that the reader removes again, so "ab" is written as
        // 61,00,62,00,00,00.
        std::string terminated = value.data;
        terminated += '\0';
        AppendHex(line, out, Utf8ToUtf16Le(terminated));
        break;
    }
    case ValueType::Dword:
        // A Dword whose data AsDword does not accept is written as hex(4): with its bytes as they
        // are.
        if (auto number = value.AsDword()) {
            char text[16];
            std::snprintf(text, sizeof text, "dword:%08x", unsigned(*number));
            line += text;
            break;
        }
        [[fallthrough]];
    default: {
        // Binary is written hex:, and any other type hex(N): with N in lower-case hex, as
        // ParseData reads it.
        if (value.type == ValueType::Binary) {
            line += "hex:";
        } else {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(value.type));
            line += prefix;
        }
        AppendHex(line, out, value.data);
        break;
    }
    }
    out += line;
    out += '\n';
    return out;
}

} // namespace platform::registry::detail

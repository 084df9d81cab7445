#pragma once
#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>

// The line syntax of .reg files, shared by the values files and kzreg's
// import and export: `"Name"="text"`, `@=dword:0000003c`, `"Name"=hex(7):...`.
namespace platform::registry::detail {

// "Windows Registry Editor Version 5.00" keeps hex(1)/hex(2)/hex(7) text as
// UTF-16LE; "REGEDIT4" keeps it as single bytes.
enum class TextEncoding { Utf16, Bytes };

struct TextLine {
    std::string text;  // continuation lines joined, outer white space removed
    size_t number = 0; // of the first physical line
};

// Yields the logical lines of a text: a line ending in a backslash continues
// on the next one; blank lines and `;` comments are skipped.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool Next(TextLine& line);

private:
    bool NextPhysical(std::string_view& line);
    std::string_view text_;
    size_t position_ = 0;
    size_t number_ = 0;
};

struct ValueLine {
    Value value;
    bool erase = false; // `"Name"=-`
};

bool IsValueLine(std::string_view line);
// nullopt with *message set when the line is malformed.
std::optional<ValueLine> ParseValueLine(std::string_view line, TextEncoding encoding, std::string* message);
// One value in 5.00 syntax, long hex data wrapped; ends with '\n'.
std::string FormatValueLine(const Value& value);

} // namespace platform::registry::detail

/*
 * Builds Values and keeps their data as raw bytes: numbers in little-endian order, and
 * multi-strings as each string followed by a NUL. The accessors read those bytes back, and the
 * numeric ones succeed only when both type and length match.
 */
#include "platform/registry.h"

#include <cstring>

namespace platform::registry {

namespace {

// For example, 0x12345678 becomes the bytes 78 56 34 12.
template <typename Number>
std::string LittleEndian(Number number) {
    std::string bytes(sizeof number, '\0');
    for (size_t i = 0; i < sizeof number; ++i) bytes[i] = char((number >> (8 * i)) & 0xFF);
    return bytes;
}

template <typename Number>
std::optional<Number> FromLittleEndian(const Value& value, ValueType type) {
    // Both the type and the exact byte count must match, so one byte of Dword data gives nullopt.
    if (value.type != type || value.data.size() != sizeof(Number)) return std::nullopt;
    Number number = 0;
    // The cast through unsigned char keeps bytes of 0x80 and above from sign-extending.
    for (size_t i = 0; i < sizeof number; ++i) number |= Number(static_cast<unsigned char>(value.data[i])) << (8 * i);
    return number;
}

} // namespace

Value Value::Text(std::string name, std::string text, ValueType type) {
    return Value{std::move(name), type, std::move(text)};
}

Value Value::Number(std::string name, uint32_t number) {
    return Value{std::move(name), ValueType::Dword, LittleEndian(number)};
}

Value Value::Number64(std::string name, uint64_t number) {
    return Value{std::move(name), ValueType::Qword, LittleEndian(number)};
}

// {"a", "", "c"} gives the five bytes a, NUL, NUL, c, NUL; an empty list gives empty data.
Value Value::Strings(std::string name, const std::vector<std::string>& strings) {
    std::string data;
    for (const auto& s : strings) {
        data += s;
        data += '\0';
    }
    return Value{std::move(name), ValueType::MultiString, std::move(data)};
}

std::string Value::AsText() const {
    // Numeric types are tried first, so a well-formed Dword or Qword reads as decimal text.
    if (auto number = AsDword()) return std::to_string(*number);
    if (auto number = AsQword()) return std::to_string(*number);
    // Only the final NUL is removed, so "a\0b\0" becomes "a\0b".
    if (type == ValueType::MultiString && !data.empty() && data.back() == '\0') return data.substr(0, data.size() - 1);
    return data;
}

std::optional<uint32_t> Value::AsDword() const { return FromLittleEndian<uint32_t>(*this, ValueType::Dword); }

std::optional<uint64_t> Value::AsQword() const { return FromLittleEndian<uint64_t>(*this, ValueType::Qword); }

// Types other than the three string types give an empty vector.
std::vector<std::string> Value::AsStrings() const {
    std::vector<std::string> strings;
    if (type == ValueType::String || type == ValueType::ExpandString) {
        strings.push_back(data);
    } else if (type == ValueType::MultiString) {
        size_t start = 0;
        // The loop stops once start reaches the end, so the final NUL adds no empty string; data
        // without a final NUL still yields its last piece.
        while (start < data.size()) {
            size_t end = data.find('\0', start);
            if (end == std::string::npos) end = data.size();
            strings.push_back(data.substr(start, end - start));
            start = end + 1;
        }
    }
    return strings;
}

} // namespace platform::registry

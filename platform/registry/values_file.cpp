/*
 * Parses and writes a key's values file. A leading UTF-8 BOM is skipped, each line is parsed as a
 * .reg value line, and the first bad line, deletion or repeated name fails the whole read with
 * EBADMSG and a path:line: prefix. Formatting joins FormatValueLine results in the given order,
 * with no header.
 */
#include "platform/registry/values_file.h"

#include "platform/registry/error.h"
#include "platform/registry/names.h"
#include "platform/registry/reg_text.h"

#include <cerrno>

namespace platform::registry::detail {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

} // namespace

std::optional<std::vector<Value>> ParseValuesFile(std::string_view text, const std::string& path, Error* error) {
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    std::vector<Value> values;
    LineReader reader(text);
    TextLine line;
    while (reader.Next(line)) {
        // Returns nullopt so that each failure is a one-line return from ParseValuesFile.
        const auto damaged = [&](const std::string& message) {
            Fail(error, EBADMSG, path + ":" + std::to_string(line.number) + ": " + message);
            return std::nullopt;
        };
        std::string message;
        auto parsed = ParseValueLine(line.text, TextEncoding::Utf16, &message);
        if (!parsed) return damaged(message);
        if (parsed->erase) return damaged("a deletion (=-) is no value");
        // SameName decides which names count as the same; the check scans all earlier values, and
        // the first repeat ends the parse.
        for (const Value& existing : values)
            if (SameName(existing.name, parsed->value.name))
                return damaged("value \"" + parsed->value.name + "\" appears twice");
        values.push_back(std::move(parsed->value));
    }
    return values;
}

std::string FormatValuesFile(const std::vector<Value>& values) {
    std::string text;
    for (const Value& value : values) text += FormatValueLine(value);
    return text;
}

} // namespace platform::registry::detail

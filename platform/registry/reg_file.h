#pragma once
#include "platform/registry.h"
#include "platform/registry/reg_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whole .reg documents: the "Windows Registry Editor Version 5.00" (or
// "REGEDIT4") header, [KEY] sections with their values, [-KEY] and "Name"=-
// deletions. Import parses the whole file before it changes anything.
namespace platform::registry {

struct RegSection {
    KeyName key;
    bool erase = false; // [-KEY]
    size_t line = 0;
    std::vector<detail::ValueLine> values;
};

// bytes as read from the file: UTF-16LE with its BOM, or UTF-8 with or without
// one. Errors (EBADMSG) name fileName and the line.
std::optional<std::vector<RegSection>> ParseRegFile(std::string_view bytes, const std::string& fileName, Error* error);
bool ApplyRegFile(const std::vector<RegSection>& sections, Error* error);

// The key and everything below it as a 5.00 document (UTF-8, LF line ends).
std::optional<std::string> ExportRegFile(Hive hive, std::string_view path, Error* error);

} // namespace platform::registry

#pragma once
#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>

// Type names and data as kzreg reads them from its command line and shows them.
namespace kzreg {

std::optional<platform::registry::ValueType> ParseTypeName(std::string_view name);
std::string TypeName(platform::registry::ValueType type);

// The value that `/t TYPE /d DATA` describes; nullopt with *error set.
std::optional<platform::registry::Value> ValueFromData(std::string name, platform::registry::ValueType type,
                                                       std::string_view data, std::string_view separator,
                                                       std::string* error);
// One line of query output: numbers as 0x hex, binary as hex digits,
// multi-strings joined by \0.
std::string DisplayData(const platform::registry::Value& value);

} // namespace kzreg

#pragma once
#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values file of a key: one value per line in .reg syntax, in enumeration
// order. Anything else in it makes the key's values unreadable (EBADMSG) so
// that no write replaces what a person may still want to repair.
namespace platform::registry::detail {

std::optional<std::vector<Value>> ParseValuesFile(std::string_view text, const std::string& path, Error* error);
std::string FormatValuesFile(const std::vector<Value>& values);

} // namespace platform::registry::detail

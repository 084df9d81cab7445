#include "envprobe/component_check.h"
#include "platform/registry.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace envprobe {

namespace {
constexpr size_t kVersionBuffer = 100;
}

double LeadingNumber(std::string_view text) {
    // Locale-independent: "6.0" must read as 6.0 under a German locale too.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    std::string copy(text);
    return c ? strtod_l(copy.c_str(), nullptr, c) : std::strtod(copy.c_str(), nullptr);
}

std::string InstalledVersion(const Component& component) {
    using namespace platform::registry;
    auto key = Key::Open(Hive::LocalMachine, component.key, Access::Read);
    if (!key) return {};
    auto value = key->Query(component.valueName);
    if (!value) return {};
    if (value->type != ValueType::String && value->type != ValueType::ExpandString &&
        value->type != ValueType::MultiString)
        return {};
    std::string text = value->type == ValueType::MultiString ? value->AsStrings().empty() ? std::string()
                                                                                             : value->AsStrings().front()
                                                             : value->data;
    // The text and its terminator must fit the buffer.
    if (text.size() + 1 > kVersionBuffer) return {};
    return text;
}

bool Check(const Component& component, const char* requiredVersion, bool showDialog) {
    const std::string_view required = requiredVersion ? requiredVersion : "";
    if (LeadingNumber(required) <= LeadingNumber(InstalledVersion(component))) return true;
    if (showDialog) ShowDownloadDialog(component, required);
    return false;
}

} // namespace envprobe

#include "envprobe/component_check.h"
#include "platform/registry.h"

#include <locale.h>
#include <clocale>
#include <cstdlib>

namespace envprobe {

namespace {
constexpr size_t kVersionBuffer = 100;
} // namespace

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
    // The whole value must fit the buffer: a text with its terminator, or a
    // list's strings, each with its own, and the list's closing terminator.
    if (value->data.size() + 1 > kVersionBuffer) return {};
    if (value->type != ValueType::MultiString) return value->data;
    if (!value->data.empty() && value->data.back() != '\0') return {};
    auto strings = value->AsStrings();
    return strings.empty() ? std::string() : strings.front();
}

bool Check(const Component& component, const char* requiredVersion, bool showDialog) {
    const std::string_view required = requiredVersion ? requiredVersion : "";
    if (LeadingNumber(required) <= LeadingNumber(InstalledVersion(component))) return true;
    if (showDialog) ShowDownloadDialog(component, required);
    return false;
}

} // namespace envprobe

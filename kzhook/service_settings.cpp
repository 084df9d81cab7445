/*
 * Parses the interval and port text typed into the settings window, and loads and saves the two
 * services' settings under local-machine keys. Load opens the key read-only and keeps the struct
 * defaults when the key or a value is missing. SaveChanges compares against the copy that Load
 * returned and writes only the values that differ. When nothing differs it returns true without
 * opening the key, so a caller must keep the loaded copy to pass as before.
 */
#include "kzhook/service_settings.h"

#include <charconv>

namespace kzhook {

namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;
using platform::registry::ValueType;

// Values that are not strings give nullopt. The data is cut at its first NUL, so "abc" followed by
// NUL padding gives "abc".
std::optional<std::string> ReadTextValue(const Key& key, const char* name) {
    auto value = key.Query(name);
    if (!value || (value->type != ValueType::String && value->type != ValueType::ExpandString)) return std::nullopt;
    return value->data.substr(0, value->data.find('\0'));
}

std::optional<uint32_t> ReadNumberValue(const Key& key, const char* name) {
    auto value = key.Query(name);
    return value ? value->AsDword() : std::nullopt;
}

// Only spaces are trimmed, not tabs. from_chars rejects a leading '+' or '-', the end check
// rejects trailing text such as "12s", and an overflow returns an error code. Example: " 90 "
// gives 90, while "0" gives nullopt because of the lower bound of 1.
std::optional<uint32_t> NumberFromText(std::string_view text, uint32_t highest) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 1 || number > highest)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<uint32_t> IntervalFromText(std::string_view text) { return NumberFromText(text, kMaxIntervalSeconds); }

std::optional<uint16_t> PortFromText(std::string_view text) {
    const auto number = NumberFromText(text, 65535);
    // The value fits in uint16_t because it is capped at 65535.
    return number ? std::optional<uint16_t>(uint16_t(*number)) : std::nullopt;
}

AutoServiceSettings AutoServiceSettings::Load() {
    AutoServiceSettings settings;
    auto key = Key::Open(Hive::LocalMachine, kAutoServiceKey, platform::registry::Access::Read);
    if (!key) return settings;
    // A stored 0 becomes 60, as the header documents.
    if (auto seconds = ReadNumberValue(*key, "Timeout")) settings.intervalSeconds = *seconds == 0 ? 60 : *seconds;
    // A missing folder stays nullopt, which is kept distinct from an empty string.
    settings.folder = ReadTextValue(*key, "Folder");
    settings.fileTemplate = ReadTextValue(*key, "File").value_or("");
    if (auto format = ReadNumberValue(*key, "Real format type")) settings.format = int(*format);
    if (auto extension = ReadTextValue(*key, "Real format ext")) settings.extension = *extension;
    return settings;
}

bool AutoServiceSettings::SaveChanges(const AutoServiceSettings& before, platform::registry::Error* error) const {
    // An unchanged object writes nothing, so the service is not woken.
    if (*this == before) return true;
    auto key = Key::Create(Hive::LocalMachine, kAutoServiceKey, error);
    if (!key) return false;
    bool ok = true;
    if (intervalSeconds != before.intervalSeconds)
        ok = ok && key->Set(Value::Number("Timeout", intervalSeconds), error);
    if (folder != before.folder) {
        // Clearing the folder deletes the value only when one was stored. Going from nullopt to ""
        // counts as a difference but writes nothing.
        if (folder && !folder->empty())
            ok = ok && key->Set(Value::Text("Folder", *folder), error);
        else if (before.folder)
            ok = ok && key->Delete("Folder", error);
    }
    if (fileTemplate != before.fileTemplate) ok = ok && key->Set(Value::Text("File", fileTemplate), error);
    // Format and extension are always written as a pair so that they stay consistent.
    if (format != before.format || extension != before.extension)
        ok = ok && key->Set(Value::Number("Real format type", uint32_t(format)), error) &&
             key->Set(Value::Text("Real format ext", extension), error);
    return ok;
}

RemoteServiceSettings RemoteServiceSettings::Load() {
    RemoteServiceSettings settings;
    auto key = Key::Open(Hive::LocalMachine, kRemoteServiceKey, platform::registry::Access::Read);
    if (!key) return settings;
    // As the service reads them: 0 keeps the default port, the low 16 bits count.
    if (auto port = ReadNumberValue(*key, "http port"); port && (*port & 0xFFFFu) != 0) settings.port = uint16_t(*port);
    if (auto secure = ReadNumberValue(*key, "SecureConnect")) settings.secure = *secure != 0;
    return settings;
}

bool RemoteServiceSettings::SaveChanges(const RemoteServiceSettings& before, platform::registry::Error* error) const {
    if (*this == before) return true;
    auto key = Key::Create(Hive::LocalMachine, kRemoteServiceKey, error);
    if (!key) return false;
    bool ok = true;
    // Once a write fails, the && skips the writes that follow.
    if (port != before.port) ok = ok && key->Set(Value::Number("http port", port), error);
    if (secure != before.secure) ok = ok && key->Set(Value::Number("SecureConnect", secure ? 1 : 0), error);
    return ok;
}

} // namespace kzhook

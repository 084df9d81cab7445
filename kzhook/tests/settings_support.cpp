/*
 * Writes one named text or number value into the settings key of the current-user hive. An ASSERT
 * failure inside Set returns only from Set, yet it still marks the calling test as failed.
 */
#include "kzhook/tests/settings_support.h"
#include "kzhook/hook_settings.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

namespace kzhook::test {

namespace {
void Set(const platform::registry::Value& value) {
    auto key = platform::registry::Key::Create(platform::registry::Hive::CurrentUser, kSettingsKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Set(value));
}
} // namespace

void SetHookText(const std::string& name, const std::string& text) { Set(platform::registry::Value::Text(name, text)); }

void SetHookNumber(const std::string& name, uint32_t number) { Set(platform::registry::Value::Number(name, number)); }

} // namespace kzhook::test

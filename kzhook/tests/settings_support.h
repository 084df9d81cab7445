#pragma once
#include <cstdint>
#include <string>

// Sets the capture component's settings for a test (the registry that
// GLASSPANE_REGISTRY names).
namespace kzhook::test {

void SetHookText(const std::string& name, const std::string& text);
void SetHookNumber(const std::string& name, uint32_t number);

} // namespace kzhook::test

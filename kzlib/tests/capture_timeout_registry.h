// A test's own registry (GLASSPANE_REGISTRY, for the object's life) whose
// CaptureTimeout is short, for tests of an X server that stops answering.
// Header only: its users link the registry library themselves.
#pragma once

#include "cmlib/env/module_environment.h"
#include "platform/registry.h"

#include <cstdlib>
#include <string>

namespace kzlib_test {

class CaptureTimeoutRegistry {
public:
    CaptureTimeoutRegistry(const std::string& root, int seconds) {
        ::setenv("GLASSPANE_REGISTRY", root.c_str(), 1);
        auto product =
            platform::registry::Key::Create(platform::registry::Hive::LocalMachine, std::string(cmlib::kProductKey));
        ok_ = product && product->Set(platform::registry::Value::Number("CaptureTimeout", seconds));
    }
    ~CaptureTimeoutRegistry() { ::unsetenv("GLASSPANE_REGISTRY"); }
    CaptureTimeoutRegistry(const CaptureTimeoutRegistry&) = delete;
    CaptureTimeoutRegistry& operator=(const CaptureTimeoutRegistry&) = delete;

    // The setting is written.
    bool Ok() const noexcept { return ok_; }

private:
    bool ok_ = false;
};

} // namespace kzlib_test

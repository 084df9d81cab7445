#pragma once
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Every test gets a registry root of its own in a fresh temporary folder; the
// root sits one level down so that tests can see anything written beside it.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string container_; // the temporary folder
    std::string root_;      // container_/registry, GLASSPANE_REGISTRY
};

// A damaged file and what its error must say.
struct DamageCase {
    const char* text;
    int line;
    const char* why;
};
// The error is EBADMSG and names file:line: and the reason.
void ExpectDamage(const platform::registry::Error& error, const std::string& file, const DamageCase& damage);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

struct KzregOutcome {
    int status = -1;
    std::string out, err;
};
// Runs the built kzreg with input on stdin; output is caught in files of
// folder so that a large output can't block the child.
KzregOutcome RunKzreg(const std::vector<std::string>& args, const std::string& input, const std::string& folder);

// Runs body in a forked child, as user "nobody" when this process is root (the
// file permissions would not stop root). Returns the child's exit status, or
// -1 when it did not exit normally.
int RunInChildAsOtherUser(const std::function<int()>& body);

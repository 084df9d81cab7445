/*
 * Tests the version checks against a scratch registry. LeadingNumber is read under a German
 * locale; then checkIE and checkMDAC run against stored versions, missing or unreadable values,
 * and multi-strings near the 100-byte buffer limit. The fixture's ScratchRegistry gives each test
 * its own registry, and SetUp removes DISPLAY so that even showDialog true cannot open a dialog.
 */
#include "envprobe/component_check.h"
#include "envprobe/envprobe.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/scratch_registry.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {

class EnvprobeTest : public testing::Test {
protected:
    void SetUp() override {
        // No dialog can appear: these checks must never block.
        unsetenv("DISPLAY");
    }
    // An ASSERT failing here only leaves this helper; the caller's checks then run against
    // whatever was stored.
    static void Store(const char* key, const Value& value) {
        auto k = Key::Create(Hive::LocalMachine, key);
        ASSERT_TRUE(k);
        ASSERT_TRUE(k->Set(value));
    }
    // Declared before root_, so it is built first and Folder() is ready when root_ is initialised.
    platform::testing::ScratchRegistry scratch_{"envprobe"};
    const fs::path root_ = scratch_.Folder();
};

} // namespace

TEST(LeadingNumber, ReadsLikeTheCLibraryWhateverTheLocale) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"6.0.2900.2180", 6.0}, {"2.81.1117.0", 2.81}, {"", 0}, {"x1", 0}, {"  2.5abc", 2.5}, {"10", 10}, {"-1", -1}};
    // A locale whose decimal separator is a comma: a reader that follows it would stop at the
    // point and read 2.81 as 2.
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(german, nullptr);
    // uselocale changes only this thread's locale; the old one is put back before the German
    // locale is freed.
    locale_t previous = uselocale(german);
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(envprobe::LeadingNumber(c.text), c.value) << c.text;
    uselocale(previous);
    freelocale(german);
}

TEST_F(EnvprobeTest, ComparesVersionsAsDecimalFractions) {
    Store("Software\\Microsoft\\Internet Explorer", Value::Text("Version", "6.0.2900.2180"));
    Store("Software\\Microsoft\\DataAccess", Value::Text("FullInstallVer", "2.81.1117.0"));
    struct Case {
        bool ie;
        const char* required;
        bool expected;
    };
    // These are decimal fractions, not dotted parts: "2.10" is 2.1, below 2.81, so it passes,
    // while "2.82" fails.
    const Case cases[] = {
        {true, "6.0", true},   {true, "6.5", false},   {true, "0", true},     {false, "2.8", true},
        {false, "2.81", true}, {false, "2.82", false}, {false, "2.10", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ie ? checkIE(c.required, true) : checkMDAC(c.required, true), c.expected) << c.required;
    EXPECT_EQ(getWinPlatform(), 0);
}

TEST_F(EnvprobeTest, UnreadableDataCountsAsVersionZero) {
    const char* key = "Software\\Microsoft\\DataAccess";
    struct Case {
        const char* what;
        std::optional<Value> value;
    };
    // Each case leaves the installed version unreadable, so it reads as 0: it fails 2.8 and still
    // meets 0. One hundred characters need 101 bytes with the terminator.
    const Case cases[] = {
        {"missing key", std::nullopt},
        {"missing value", Value::Text("Other", "9.9")},
        {"numeric value", Value::Number("FullInstallVer", 9)},
        {"100 characters", Value::Text("FullInstallVer", "9." + std::string(98, '1'))},
    };
    for (const Case& c : cases) {
        // Removing the whole key keeps one case's value from leaking into the next.
        Key::DeleteTree(Hive::LocalMachine, key);
        if (c.value) Store(key, *c.value);
        EXPECT_FALSE(checkMDAC("2.8", false)) << c.what;
        EXPECT_TRUE(checkMDAC("0", false)) << c.what;
    }
    Store(key, Value::Text("FullInstallVer", "9." + std::string(97, '1')));
    EXPECT_TRUE(checkMDAC("2.8", false)) << "99 characters still fit";
    // Stored as ValueType::ExpandString: the results 2.8 false and 2.7 true show that the text was
    // read.
    Store(key, Value::Text("FullInstallVer", "2.71.9030.0", ValueType::ExpandString));
    EXPECT_FALSE(checkMDAC("2.8", false));
    EXPECT_TRUE(checkMDAC("2.7", false)) << "expandable strings count as text";
}

// The version is the first string, but the whole list has to fit the buffer:
// its strings with their terminators and the list's own terminator.
TEST_F(EnvprobeTest, MultiStringsCountOnlyWhenTheWholeValueFits) {
    const char* key = "Software\\Microsoft\\DataAccess";
    struct Case {
        const char* what;
        Value value;
        bool passes;
    };
    // "100 bytes in all": 4 for "9.1" with its terminator, 95 for the 94 x's with theirs, and 1
    // for the list's terminator; one more x makes 101.
    const Case cases[] = {
        {"one string", Value::Strings("FullInstallVer", {"2.81.1117.0"}), true},
        {"first string is the version", Value::Strings("FullInstallVer", {"2.71.9030.0", "9.9"}), false},
        {"100 bytes in all", Value::Strings("FullInstallVer", {"9.1", std::string(94, 'x')}), true},
        {"101 bytes in all", Value::Strings("FullInstallVer", {"9.1", std::string(95, 'x')}), false},
        {"later string too long", Value::Strings("FullInstallVer", {"9.1", std::string(200, 'x')}), false},
        {"no strings", Value::Strings("FullInstallVer", {}), false},
        {"last string unterminated", Value{"FullInstallVer", ValueType::MultiString, "9.1"}, false},
    };
    for (const Case& c : cases) {
        Key::DeleteTree(Hive::LocalMachine, key);
        Store(key, c.value);
        EXPECT_EQ(checkMDAC("2.8", false), c.passes) << c.what;
    }
}

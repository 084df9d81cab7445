#include "kzsvc/services/auto/capture_settings.h"
#include "cmlib/env/module_environment.h"
#include "cmlib/thread/text.h"
#include "kzsvc/services/auto/capture_name.h"
#include "platform/process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scratch_registry.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace kzsvc;
using namespace platform::registry;

namespace {

class CaptureSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        env_.ExportFolder = (root_ / "export/").string();
        env_.TempFolder = (root_ / "tmp/").string();
        key_ = Key::Create(Hive::LocalMachine, CaptureSettingsKeyPath(""));
        ASSERT_TRUE(key_);
    }
    CaptureSettings Read() { return ReadCaptureSettings(*key_, env_); }

    platform::testing::ScratchRegistry scratch_{"auto"};
    const fs::path root_ = scratch_.Folder();
    cmlib::CModuleEnvironment env_{"/opt/gp/kzsvc", nullptr};
    std::optional<Key> key_;
};

} // namespace

TEST_F(CaptureSettingsTest, DefaultsWhenNothingIsSet) {
    CaptureSettings s = Read();
    EXPECT_EQ(s.intervalMs, 60000u);
    EXPECT_EQ(s.formatType, 4);
    EXPECT_EQ(s.formatExtension, "png");
    EXPECT_EQ(s.folder, env_.ExportFolder);
    EXPECT_TRUE(fs::is_directory(env_.ExportFolder)) << "the export folder is created";
    EXPECT_EQ(s.fileTemplate, "kzaut :DATE: :TIME:");
    EXPECT_EQ(s.minFreeBytes, 64ull << 20);
}

TEST_F(CaptureSettingsTest, ValuesOverridePresetsAndBadOnesKeepThem) {
    struct Case {
        const char* what;
        Value value;
        std::function<void(const CaptureSettings&)> check;
    };
    const std::string target = (root_ / "shots").string();
    platform::testing::ScopedEnv home("HOME", root_.string());
    const Case cases[] = {
        {"Timeout 0 is 60 s", Value::Number("Timeout", 0), [](auto& s) { EXPECT_EQ(s.intervalMs, 60000u); }},
        {"Timeout 5", Value::Number("Timeout", 5), [](auto& s) { EXPECT_EQ(s.intervalMs, 5000u); }},
        {"huge Timeout does not wrap", Value::Number("Timeout", 0xffffffffu),
         [](auto& s) { EXPECT_GT(s.intervalMs, 4000000000u); }},
        {"Timeout as text is ignored", Value::Text("Timeout", "5"), [](auto& s) { EXPECT_EQ(s.intervalMs, 60000u); }},
        {"format 1", Value::Number("Real format type", 1), [](auto& s) { EXPECT_EQ(s.formatType, 1); }},
        {"empty extension", Value::Text("Real format ext", ""), [](auto& s) { EXPECT_EQ(s.formatExtension, ""); }},
        {"11-character extension", Value::Text("Real format ext", "abcdefghijk"),
         [](auto& s) { EXPECT_EQ(s.formatExtension, "png"); }},
        {"folder gets its slash", Value::Text("Folder", target),
         [&](auto& s) {
             EXPECT_EQ(s.folder, target + "/");
             EXPECT_TRUE(fs::is_directory(target));
         }},
        {"a folder below the home folder", Value::Text("Folder", "~/shots"),
         [&](auto& s) { EXPECT_EQ(s.folder, target + "/"); }},
        {"empty folder is the temporary folder", Value::Text("Folder", ""),
         [&](auto& s) { EXPECT_EQ(s.folder, env_.TempFolder); }},
        {"empty template is the default", Value::Text("File", ""),
         [](auto& s) { EXPECT_EQ(s.fileTemplate, kDefaultFileTemplate); }},
        {"numeric template is ignored", Value::Number("File", 3),
         [](auto& s) { EXPECT_EQ(s.fileTemplate, kDefaultFileTemplate); }},
        {"MinFreeMB 0 keeps nothing free", Value::Number("MinFreeMB", 0),
         [](auto& s) { EXPECT_EQ(s.minFreeBytes, 0u); }},
        {"MinFreeMB 500", Value::Number("MinFreeMB", 500), [](auto& s) { EXPECT_EQ(s.minFreeBytes, 500ull << 20); }},
        {"MinFreeMB beyond 1 TiB is 1 TiB", Value::Number("MinFreeMB", 0xffffffffu),
         [](auto& s) { EXPECT_EQ(s.minFreeBytes, 1ull << 40); }},
        {"MinFreeMB as text is ignored", Value::Text("MinFreeMB", "5"),
         [](auto& s) { EXPECT_EQ(s.minFreeBytes, 64ull << 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(key_->Set(c.value));
        c.check(Read());
        ASSERT_TRUE(key_->Delete(c.value.name));
    }
}

TEST(CaptureName, ReplacementIgnoresCaseAndSanitizingMakesNoFolders) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"shot-:date:-:Time:", ":DATE:", "D", "shot-D-:Time:"},
        {":DaTe::date:", ":DATE:", "x", "xx"},
        {"", ":DATE:", "x", ""},
        {"::DATE:", ":DATE:", "x", ":x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReplaceNoCase(c.text, c.pattern, c.replacement), c.expected) << c.text;
    EXPECT_EQ(SanitizeFileName("a/b\\c:d\"e<f>g|h*i?j"), "a b c d e f g h*i?j");
}

TEST(CaptureName, PathFromTemplateUnderTheThreadLocale) {
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(german, nullptr);
    locale_t previous = uselocale(german);
    tm t{};
    ASSERT_TRUE(strptime("2005-03-17 09:12:30", "%Y-%m-%d %H:%M:%S", &t));
    t.tm_isdst = -1;
    CaptureSettings s;
    s.folder = "/shots/";
    s.fileTemplate = kDefaultFileTemplate;
    s.formatExtension = "png";
    EXPECT_EQ(CapturePath(s, mktime(&t)), "/shots/kzaut 17.03.2005 09 12 30.png");
    s.formatExtension = "";
    s.fileTemplate = "shot-:date:-:Time:/x";
    EXPECT_EQ(CapturePath(s, mktime(&t)), "/shots/shot-17.03.2005-09 12 30 x");
    uselocale(previous);
    freelocale(german);
}

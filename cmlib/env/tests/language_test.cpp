/*
 * Tests LanguageManager as the test expectations define it. It builds a language module's path
 * from a module path and a code. It keeps the program's own table when no language is set. It
 * loads the German module built beside the test when "deflang" in the user's product key is "de".
 * It gives nothing for missing or path-like codes. It finds an installed program's modules in the
 * installation's module folder.
 */
#include "cmlib/env/install_layout.h"
#include "cmlib/env/language_manager.h"
#include "cmlib/env/module_environment.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/scratch_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using cmlib::LanguageManager;
using cmlib::res::ResourceModule;
using cmlib::res::ResourceTable;
using cmlib::res::StringEntry;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// Uses the same ids as the German test module, so a lookup shows which table answered.
constexpr StringEntry kOwnStrings[] = {{101, "Automatic screenshot service"}, {102, "&Exit"}};
const ResourceTable kOwnTable{kOwnStrings, {}, {}, {}, {}, {}};

class LanguageTest : public testing::Test {
protected:
    void SetUp() override {
        // The test language module is built beside this program as langtest.de.rll.
        programFolder_ = fs::path(platform::ProgramPath()).parent_path();
    }
    // The language code is read from "deflang" in the user hive's product key.
    void SetLanguage(const std::string& code) {
        auto key = Key::Create(Hive::CurrentUser, std::string(cmlib::kProductKey));
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(Value::Text("deflang", code)));
    }
    // No library handle is given, so IsLoadedLibrary is false for this module.
    ResourceModule Own() const { return ResourceModule((programFolder_ / "langtest").string(), &kOwnTable); }

    platform::testing::ScratchRegistry scratchRegistry_{"lang"};
    const fs::path scratch_ = scratchRegistry_.Folder();
    fs::path programFolder_;
};

} // namespace

TEST(LanguageModulePath, CutsAtTheLastDotOfTheFileNameOnly) {
    struct Case {
        const char* module;
        const char* expected;
    };
    // Only the file name's last dot counts. A dot in a folder name is left alone, and a name
    // without a dot just gets the code and extension appended.
    for (const Case& c :
         {Case{"/opt/gp/kzsvc", "/opt/gp/kzsvc.de.rll"}, Case{"/opt/gp/kzcpl.cpl", "/opt/gp/kzcpl.de.rll"},
          Case{"/opt/g.p/kzsvc", "/opt/g.p/kzsvc.de.rll"}}) {
        EXPECT_EQ(LanguageManager::LanguageModulePath(c.module, "de"), c.expected);
    }
}

TEST_F(LanguageTest, NoLanguageKeepsTheProgramsOwnResources) {
    LanguageManager manager;
    auto module = manager.LoadResourceModule(Own());
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->IsLoadedLibrary());
    // The text comes from kOwnTable.
    EXPECT_EQ(module->String(102), "&Exit");
    EXPECT_TRUE(Key::Open(Hive::CurrentUser, std::string(cmlib::kProductKey), platform::registry::Access::Read))
        << "the product key is created on the way";
}

TEST_F(LanguageTest, GermanModuleIsLoadedFromBesideTheProgram) {
    SetLanguage("de");
    LanguageManager manager;
    auto module = manager.LoadResourceModule(Own());
    ASSERT_TRUE(module) << "langtest.de.rll must be built beside the test";
    EXPECT_TRUE(module->IsLoadedLibrary());
    EXPECT_EQ(manager.LanguageCode, "de");
    EXPECT_EQ(module->String(102), "&Beenden");
    // An id missing from the German table gives nullopt; the returned module searches only its own
    // table.
    EXPECT_EQ(module->String(999), std::nullopt);
}

TEST_F(LanguageTest, MissingOrUnsafeLanguageModuleGivesNone) {
    // A code with no built module gives no module. So does one that climbs out of the folder, and
    // one that climbs out and comes back.
    for (const char* code : {"fr", "../../tmp/evil", "de/../de"}) {
        SetLanguage(code);
        LanguageManager manager;
        EXPECT_EQ(manager.LoadResourceModule(Own()), std::nullopt) << code;
    }
}

TEST_F(LanguageTest, AnInstalledProgramsModuleIsAmongTheInstallationsModules) {
    const fs::path prefix = scratch_ / "usr";
    fs::create_directories(prefix / "share/glasspane");
    const auto layout = cmlib::FindInstalledLayout((prefix / "bin/").string());
    ASSERT_TRUE(layout);
    fs::create_directories(layout->moduleFolder);
    // Copies the built module into the layout's module folder, so loading has to find it there.
    fs::copy_file(programFolder_ / "langtest.de.rll", layout->moduleFolder + "langtest.de.rll");
    EXPECT_EQ(LanguageManager::LanguageModulePath((prefix / "bin/langtest").string(), "de"),
              layout->moduleFolder + "langtest.de.rll");
    EXPECT_EQ(LanguageManager::LanguageModulePath(layout->moduleFolder + "kzcpl.cpl", "de"),
              layout->moduleFolder + "kzcpl.de.rll")
        << "a module's own lie beside it";

    SetLanguage("de");
    LanguageManager manager;
    // The own module's path lies below <prefix>/bin, so the German module must come from the
    // layout's module folder.
    auto module = manager.LoadResourceModule(ResourceModule((prefix / "bin/langtest").string(), &kOwnTable));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->String(102), "&Beenden");
}

/*
 * Tests CModuleEnvironment and its helpers against a private registry and scratch folder. Covered
 * are folder defaults in table order, slash conversion and the order in which values are expanded,
 * the user hive replacing the machine hive, reuse of Init, folder creation with its error codes,
 * the installed layout with XDG folders, and home-prefix expansion. Most tests write values with
 * SetEnv and build the environment with Load.
 */
#include "cmlib/env/install_layout.h"
#include "cmlib/env/module_environment.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/ci.h"
#include "platform/testing/read_only_folder.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scratch_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using cmlib::CModuleEnvironment;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// A private registry root and scratch folder per test.
class EnvironmentTest : public testing::Test {
protected:
    // Creates the key if needed and stores one text value. A failed ASSERT here returns only from
    // this helper, not from the calling test.
    void SetEnv(Hive hive, const std::string& name, const std::string& text) {
        auto key = Key::Create(hive, std::string(cmlib::kEnvironmentKey));
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(Value::Text(name, text)));
    }
    // The path need not exist, since Init only splits it. Passing the key path makes both hives be
    // read.
    CModuleEnvironment Load() { return CModuleEnvironment("/opt/gp/bin/kzsvc", cmlib::kEnvironmentKey.data()); }

    platform::testing::ScratchRegistry scratchRegistry_{"env"};
    const fs::path scratch_ = scratchRegistry_.Folder();
};

} // namespace

// The expected values assume no installed layout is found for /opt/gp/bin/. A file name without a
// dot gives a base name equal to the file name.
TEST_F(EnvironmentTest, DefaultsFollowTheModuleFolderInTableOrder) {
    SetEnv(Hive::LocalMachine, "FOLDER_BIN", "/opt/gp/programs");
    CModuleEnvironment env = Load();
    EXPECT_EQ(env.ModuleFileName, "kzsvc");
    EXPECT_EQ(env.ModuleBaseName, "kzsvc");
    EXPECT_EQ(env.ModuleFolder, "/opt/gp/bin/");
    EXPECT_EQ(env.RootFolder, "/opt/gp/bin/");
    EXPECT_EQ(env.BinFolder, "/opt/gp/programs/");
    EXPECT_EQ(env.LogFolder, "/opt/gp/bin/log/");
    EXPECT_EQ(env.PluginFolder, "/opt/gp/programs/plugins/") << "built on the bin folder";
    // SharedFolder is BinFolder with an empty suffix.
    EXPECT_EQ(env.SharedFolder, "/opt/gp/programs/");
    EXPECT_EQ(env.CertFolder, "/opt/gp/bin/certs/");
    EXPECT_EQ(env.LocalStorageFolder, "/opt/gp/bin/lstorage/");
    EXPECT_EQ(env.TempFolder, platform::TempFolder());
    // Both entries are seeded from the members, and expansion only adds a trailing slash that the
    // members already have.
    EXPECT_EQ(env.GetValue("MYDOCS"), env.MyDocumentsFolder);
    EXPECT_EQ(env.GetValue("APPDATA"), env.AppDataFolder);
}

TEST_F(EnvironmentTest, RootValueGetsSlashesConvertedAndATrailingSlash) {
    SetEnv(Hive::LocalMachine, "FOLDER_ROOT", "\\srv\\Data");
    CModuleEnvironment env = Load();
    // Backslashes become '/' during expansion, WithSlash adds the last slash, and LogFolder is
    // then built on the new root.
    EXPECT_EQ(env.RootFolder, "/srv/Data/");
    EXPECT_EQ(env.LogFolder, "/srv/Data/log/");
}

TEST_F(EnvironmentTest, ReferencesExpandInNameOrder) {
    struct Case {
        const char* a;
        const char* b;
        const char* expectA;
        const char* expectB;
    };
    // Third case: "$$" is an empty name and gives nothing, which leaves "z/". In "un$closed" the
    // lone '$' has no partner and is copied as it is.
    const Case cases[] = {
        // A is expanded first and already ends in a slash when B uses it.
        {"x", "$A$\\y", "x/", "x//y/"},
        // A sees B's raw text; nothing is expanded twice.
        {"$B$\\y", "x", "x/y/", "x/"},
        {"$$z", "un$closed", "z/", "un$closed/"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's values, so each Load sees only A and B.
        Key::DeleteTree(Hive::LocalMachine, std::string(cmlib::kEnvironmentKey));
        SetEnv(Hive::LocalMachine, "A", c.a);
        SetEnv(Hive::LocalMachine, "B", c.b);
        CModuleEnvironment env = Load();
        EXPECT_EQ(env.GetValue("A"), c.expectA) << c.a << " / " << c.b;
        EXPECT_EQ(env.GetValue("B"), c.expectB) << c.a << " / " << c.b;
    }
}

TEST_F(EnvironmentTest, CurrentUserReplacesLocalMachineAndNamesAreCaseSensitive) {
    // The machine hive is read first, so the user's FOLDER_LOG overwrites it in the map.
    SetEnv(Hive::LocalMachine, "FOLDER_LOG", "/machine/log");
    SetEnv(Hive::CurrentUser, "FOLDER_LOG", "/user/log");
    SetEnv(Hive::CurrentUser, "folder_etc", "/ignored/etc");
    CModuleEnvironment env = Load();
    EXPECT_EQ(env.LogFolder, "/user/log/");
    EXPECT_EQ(env.EtcFolder, "/opt/gp/bin/etc/") << "folder_etc is another name";
    // The lower-case name stays in the map and is expanded like any other value.
    EXPECT_EQ(env.GetValue("folder_etc"), "/ignored/etc/");
}

TEST_F(EnvironmentTest, ModulePathWithoutFolderStartsDefaultsFromNothing) {
    // With no '/' in the path, the module folder, file and base names stay empty, so each default
    // is just its suffix.
    CModuleEnvironment env("kzsvc", nullptr);
    EXPECT_EQ(env.ModulePath, "kzsvc");
    EXPECT_EQ(env.ModuleFolder, "");
    EXPECT_EQ(env.LogFolder, "log/");
    // The same after a first setup with a full path: nothing of it is left.
    env.Init("/opt/gp/bin/kzint.bin", nullptr);
    env.Init("kzsvc", nullptr);
    EXPECT_EQ(env.ModuleFolder, "");
    EXPECT_EQ(env.ModuleFileName, "");
    EXPECT_EQ(env.ModuleBaseName, "");
    EXPECT_EQ(env.LogFolder, "log/");
}

TEST_F(EnvironmentTest, CreateFolderPathCreatesEveryMissingParent) {
    fs::path deep = scratch_ / "a" / "b" / "c";
    // Without a trailing slash the last component is still created.
    cmlib::CreateFolderPath(deep.string());
    EXPECT_TRUE(fs::is_directory(deep));
    cmlib::CreateFolderPath((scratch_ / "x" / "y/").string());
    EXPECT_TRUE(fs::is_directory(scratch_ / "x" / "y"));
    // An existing folder counts as success.
    EXPECT_EQ(cmlib::CreateFolderPath((scratch_ / "x" / "y/").string()), 0); // already there
    // A file in the way: nothing below it can be made, and the answer says why.
    std::ofstream(scratch_ / "file") << "x";
    // mkdir on the existing file gives EEXIST, which is ignored, so the failure shows up one level
    // down as ENOTDIR.
    EXPECT_EQ(cmlib::CreateFolderPath((scratch_ / "file" / "sub").string()), ENOTDIR);
    EXPECT_FALSE(fs::exists(scratch_ / "file" / "sub"));
    EXPECT_EQ(cmlib::CreateFolderPath(""), 0);
}

TEST_F(EnvironmentTest, CreateFolderPathBelowAReadOnlyFolderNamesTheCause) {
    const fs::path readOnly = scratch_ / "read-only";
    fs::create_directories(readOnly);
    // The first folder that can't be made gives the reason, not the "no such
    // file" of the ones below it.
    const auto run = platform::testing::RunInReadOnlyFolder(
        readOnly.string(), [&] { return cmlib::CreateFolderPath((readOnly / "new" / "deeper").string()); });
    // Without a usable read-only folder the test is skipped, unless SkipIsFailure says a skip must
    // fail.
    if (!run.ready) {
        ASSERT_FALSE(platform::testing::SkipIsFailure()) << "no read-only folder can be made here";
        GTEST_SKIP() << "no read-only folder can be made here";
    }
    EXPECT_EQ(run.got, run.expected) << std::strerror(run.got);
}

// An installed program finds the suite below its prefix and keeps what it
// writes in the user's XDG folders; Environment values still win.
TEST_F(EnvironmentTest, AnInstalledProgramUsesTheInstallationAndTheUsersXdgFolders) {
    using platform::testing::ScopedEnv;
    const fs::path prefix = scratch_ / "usr";
    const fs::path home = scratch_ / "home";
    // HOME points into the scratch folder and only XDG_STATE_HOME is given. So the expected config
    // and data folders below lie under HOME's .config and .local/share.
    ScopedEnv homeVariable("HOME", home.string());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv state("XDG_STATE_HOME", (scratch_ / "state").string());
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv pictures("XDG_PICTURES_DIR", nullptr);
    const std::string program = (prefix / "bin" / "kzsvc").string();
    const std::string key(cmlib::kEnvironmentKey);

    EXPECT_EQ(CModuleEnvironment(program.c_str(), key.c_str()).LogFolder, (prefix / "bin/log/").string())
        << "without the installation's data folder it is a build tree";
    // Creating the data folder below the prefix is what makes the same program count as installed
    // from here on.
    fs::create_directories(prefix / "share/glasspane");
    const auto layout = cmlib::FindInstalledLayout((prefix / "bin/").string());
    ASSERT_TRUE(layout);
    // A library in the layout's module folder, to check that a module gets the same folders as the
    // program.
    const std::string library = layout->moduleFolder + "kzcpl.cpl";

    const auto folders = [](const CModuleEnvironment& env) {
        return std::vector<std::string>{env.RootFolder,   env.BinFolder,          env.LogFolder,    env.ExportFolder,
                                        env.PluginFolder, env.EtcFolder,          env.SharedFolder, env.DebugFolder,
                                        env.HelpFolder,   env.LocalStorageFolder, env.CertFolder};
    };
    // The prefix, home and state folders, each with a trailing slash for building the expected
    // strings.
    const std::string p = prefix.string() + "/", h = home.string() + "/", s = (scratch_ / "state").string() + "/";
    // Listed in the lambda's order. Log and debug go to the state folder, export to Pictures, etc
    // and certs to config, and local storage to data.
    const std::vector<std::string> installed{p + "share/glasspane/",
                                             p + "bin/",
                                             s + "glasspane/",
                                             h + "Pictures/Glasspane/",
                                             layout->moduleFolder + "plugins/",
                                             h + ".config/glasspane/etc/",
                                             layout->moduleFolder,
                                             s + "glasspane/debug/",
                                             p + "share/glasspane/help/",
                                             h + ".local/share/glasspane/lstorage/",
                                             h + ".config/glasspane/certs/"};
    EXPECT_EQ(folders(CModuleEnvironment(program.c_str(), key.c_str())), installed) << "a program";
    EXPECT_EQ(folders(CModuleEnvironment(library.c_str(), key.c_str())), installed) << "a module";

    // User-hive values win over installed defaults, and Init replaces their "~" and "$HOME"
    // prefixes with the home folder.
    SetEnv(Hive::CurrentUser, "FOLDER_EXPORT", "~/Shots");
    SetEnv(Hive::CurrentUser, "FOLDER_LOG", "$HOME/logs");
    CModuleEnvironment overridden(program.c_str(), key.c_str());
    EXPECT_EQ(overridden.ExportFolder, h + "Shots/");
    EXPECT_EQ(overridden.LogFolder, h + "logs/");

    // A root of its own holds what the programs write, as in a build tree;
    // the programs themselves stay where they are installed.
    Key::DeleteTree(Hive::CurrentUser, key);
    SetEnv(Hive::LocalMachine, "FOLDER_ROOT", "/srv/gp");
    // With a root given, the written folders and help move below it, while bin, plugin and shared
    // stay in the installation.
    EXPECT_EQ(folders(CModuleEnvironment(program.c_str(), key.c_str())),
              (std::vector<std::string>{"/srv/gp/", p + "bin/", "/srv/gp/log/", "/srv/gp/export/",
                                        layout->moduleFolder + "plugins/", "/srv/gp/etc/", layout->moduleFolder,
                                        "/srv/gp/debug/", "/srv/gp/help/", "/srv/gp/lstorage/", "/srv/gp/certs/"}));
}

// The cases cover a bare prefix, a prefix before '/', a name that only starts like a prefix, a
// prefix not at the start, and an empty string.
TEST(ExpandHomeFolder, OnlyALeadingHomeIsReplaced) {
    platform::testing::ScopedEnv home("HOME", "/home/ann");
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {Case{"~", "/home/ann"}, Case{"~/Pictures", "/home/ann/Pictures"}, Case{"$HOME", "/home/ann"},
                          Case{"$HOME/x/", "/home/ann/x/"}, Case{"~bob/x", "~bob/x"}, Case{"$HOMER/x", "$HOMER/x"},
                          Case{"/srv/~/x", "/srv/~/x"}, Case{"", ""}})
        EXPECT_EQ(cmlib::ExpandHomeFolder(c.text), c.expected) << c.text;
}

/*
 * Tests the process and folder facts of platform/process.h: program path, UUID text, computer and
 * user names, temp folder, X display name, and the XDG folders. A local ScopedEnv sets or removes
 * a variable for one scope, so each case steers these functions through the environment and puts
 * it back afterwards. The folder cases point HOME at a fresh folder under the temp directory and
 * write user-dirs.dirs there. Folder results end in a slash.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {
// Sets an environment variable for the scope.
class ScopedEnv {
public:
    // nullptr removes the variable; an earlier value is copied into old_, since the pointer getenv
    // returns may not survive setenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts the earlier value back, or removes the variable when there was none; name_ is a bare
    // pointer, so the name must outlive the object, as the literals here do.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};
} // namespace

TEST(ProcessFacts, PathsAndNames) {
    // The test binary's own name.
    EXPECT_EQ(fs::path(platform::ProgramPath()).filename(), "platform_test");
    // Lower-case hex in 8-4-4-4-12 groups, and two calls differ.
    EXPECT_TRUE(std::regex_match(platform::NewUuidText(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_NE(platform::NewUuidText(), platform::NewUuidText());
    ASSERT_TRUE(platform::ComputerName());
    // The computer name is at most 15 characters.
    EXPECT_LE(platform::ComputerName()->size(), 15u);
    EXPECT_TRUE(platform::UserName());
}

TEST(ProcessFacts, TempFolderAndDisplayName) {
    {
        ScopedEnv tmp("TMPDIR", "/var/tmp");
        // TMPDIR is used with a slash appended; without it the result is /tmp/.
        EXPECT_EQ(platform::TempFolder(), "/var/tmp/");
    }
    {
        ScopedEnv tmp("TMPDIR", nullptr);
        EXPECT_EQ(platform::TempFolder(), "/tmp/");
    }
    struct Case {
        const char* display;
        std::optional<std::string> expected;
    };
    // One display, one name, however $DISPLAY spells it.
    for (const Case& c : {Case{":0", ":0"}, Case{":0.0", ":0"}, Case{"unix:0", ":0"}, Case{"unix:0.1", ":0"},
                          Case{":00", ":0"}, Case{":12.1", ":12"}, Case{"unix:12", ":12"}, Case{"host:3.0", "host:3"},
                          Case{"localhost:10.0", "localhost:10"}, Case{"", std::nullopt}}) {
        ScopedEnv display("DISPLAY", c.display);
        EXPECT_EQ(platform::DisplayName(), c.expected) << c.display;
    }
}

TEST(ProcessFacts, DocumentsFolderFollowsUserDirs) {
    fs::path home = fs::temp_directory_path() / ("gp-home-" + platform::NewUuidText());
    fs::create_directories(home / ".config");
    ScopedEnv h("HOME", home.c_str());
    // Clearing these leaves only HOME and the user-dirs file to decide.
    ScopedEnv c("XDG_CONFIG_HOME", nullptr);
    ScopedEnv d("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    // With no Documents folder and no setting there is no result.
    EXPECT_EQ(platform::DocumentsFolder(), std::nullopt) << "no Documents folder, no setting";
    fs::create_directories(home / "Documents");
    EXPECT_EQ(platform::DocumentsFolder(), (home / "Documents/").string());
    // A setting in user-dirs.dirs, with $HOME expanded and comment lines skipped, wins over an
    // existing Documents folder.
    std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n";
    EXPECT_EQ(platform::DocumentsFolder(), (home / "Papiere/").string());
    EXPECT_EQ(platform::DataFolder(), (home / ".local/share/").string());
    fs::remove_all(home);
}

TEST(ProcessFacts, XdgFoldersTakeAbsoluteSettingsAndFallBackBelowHome) {
    fs::path home = fs::temp_directory_path() / ("gp-home-" + platform::NewUuidText());
    fs::create_directories(home / ".config");
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv pictures("XDG_PICTURES_DIR", nullptr);
    struct Case {
        const char* variable;
        std::optional<std::string> (*folder)();
        const char* belowHome;
    };
    // Each base folder: unset or relative settings fall back below HOME, while an absolute one is
    // used with a slash appended.
    for (const Case& c : {Case{"XDG_CONFIG_HOME", platform::ConfigFolder, ".config/"},
                          Case{"XDG_DATA_HOME", platform::DataFolder, ".local/share/"},
                          Case{"XDG_STATE_HOME", platform::StateFolder, ".local/state/"}}) {
        SCOPED_TRACE(c.variable);
        {
            ScopedEnv unset(c.variable, nullptr);
            EXPECT_EQ(c.folder(), (home / c.belowHome).string());
        }
        {
            ScopedEnv relative(c.variable, "relative/path");
            EXPECT_EQ(c.folder(), (home / c.belowHome).string()) << "a relative setting is invalid";
        }
        ScopedEnv absolute(c.variable, "/srv/xdg");
        EXPECT_EQ(c.folder(), "/srv/xdg/");
    }
    // Unset so that the user-dirs.dirs below HOME/.config is the one consulted.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // Unlike DocumentsFolder, PicturesFolder gives the default below HOME even when that folder
    // does not exist.
    EXPECT_EQ(platform::PicturesFolder(), (home / "Pictures/").string()) << "even before the folder exists";
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n"
                                                      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(platform::PicturesFolder(), (home / "Bilder/").string());
    fs::remove_all(home);
}

/*
 * Checks the packaging from the outside, by running the built and installed programs as child
 * processes: the shipped desktop entries pass desktop-file-validate, registering the applet writes
 * an entry that matches the shipped one, and an install into a prefix places every file and lets
 * the programs find each other there. Each test gets its own scratch folder as home, with the XDG,
 * registry, runtime and session bus variables set up by the fixture's members and undone when it
 * is destroyed.
 */
#include "platform/process.h"
#include "platform/run_program.h"
#include "platform/testing/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using platform::ProgramRun;
using platform::RunProgram;
using platform::testing::ScopedEnv;

namespace {

// Both folders come from compile definitions.
const fs::path kSource = GLASSPANE_SOURCE_DIR;
const fs::path kBuild = GLASSPANE_BINARY_DIR;

// A file that cannot be opened reads as an empty string.
std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a desktop entry but those naming paths, sorted.
std::vector<std::string> EntryWithoutPaths(const fs::path& entry) {
    // Exec, TryExec and the applet path differ between the build tree and the package, so they are
    // dropped; sorting makes the comparison ignore line order.
    std::vector<std::string> lines;
    std::istringstream in(FileText(entry));
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("Exec=") && !line.starts_with("TryExec=") && !line.starts_with("X-Glasspane-Applet="))
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The first line with the key wins; "Exec=" does not match a "TryExec=" line, and a missing key
// gives an empty string that fails the comparison.
std::string ValueOf(const fs::path& entry, const std::string& key) {
    std::istringstream in(FileText(entry));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

// A user of its own: home, XDG folders and registry in a scratch folder, no
// user manager and no machine-wide registry.
class PackagingTest : public testing::Test {
protected:
    // The runtime folder must exist because the runtime variable points to it.
    PackagingTest() { fs::create_directories(scratch_ / "runtime"); }
    ~PackagingTest() override {
        std::error_code ignored;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(scratch_, ignored);
    }
    ProgramRun Run(const std::vector<std::string>& args) { return RunProgram(args); }
    fs::path Home() const { return scratch_ / "home"; }

    // A fresh UUID keeps tests that run at the same time out of each other's folders.
    const fs::path scratch_ = fs::temp_directory_path() / ("gp-packaging-" + platform::NewUuidText());
    ScopedEnv home_{"HOME", (scratch_ / "home").string()};
    ScopedEnv data_{"XDG_DATA_HOME", nullptr};
    ScopedEnv config_{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv state_{"XDG_STATE_HOME", nullptr};
    ScopedEnv registry_{"GLASSPANE_REGISTRY", nullptr};
    // Points at a path that is never created, so no machine-wide registry is found.
    ScopedEnv machine_{"GLASSPANE_SYSTEM_REGISTRY", (scratch_ / "no-machine-registry").string()};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", (scratch_ / "runtime").string()};
    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
};

// Any exit status counts, so the tool is taken as present once it runs at all.
bool HaveValidator() { return RunProgram({"desktop-file-validate", "--help"}).outcome == ProgramRun::Outcome::Exited; }

} // namespace

TEST_F(PackagingTest, TheShippedDesktopEntriesAreValid) {
    if (!HaveValidator()) GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    for (const char* entry :
         {"glasspane-kzint.desktop", "glasspane-kzint-autostart.desktop", "glasspane-cpl-Settings.desktop"}) {
        const ProgramRun run = Run({"desktop-file-validate", (kSource / "packaging" / entry).string()});
        // Warnings are printed output, so they fail the check just as errors do.
        EXPECT_TRUE(run.Succeeded() && run.output.empty()) << entry << ": " << run.output;
    }
}

// The applet registered by a user takes the place of the shipped entry in
// that user's menu: the same file name, the same texts and icon.
TEST_F(PackagingTest, RegisteringTheAppletWritesWhatThePackageShips) {
    const std::string kzcpl = (kBuild / "bin/kzcpl").string();
    const ProgramRun registered = Run({kzcpl, "--register"});
    ASSERT_TRUE(registered.Succeeded()) << registered.output;
    const fs::path entry = Home() / ".local/share/applications/glasspane-cpl-Settings.desktop";
    ASSERT_TRUE(fs::exists(entry)) << registered.output;
    EXPECT_EQ(EntryWithoutPaths(entry), EntryWithoutPaths(kSource / "packaging/glasspane-cpl-Settings.desktop"));
    // The program and each argument are quoted separately.
    EXPECT_EQ(ValueOf(entry, "Exec"), "\"" + (kBuild / "bin/kzint").string() + "\" \"/p\" \"0\"");
    EXPECT_EQ(ValueOf(entry, "TryExec"), (kBuild / "bin/kzint").string());
    EXPECT_TRUE(fs::exists(Home() / ".local/share/icons/hicolor/48x48/apps/glasspane-cpl-Settings.png"));
    if (HaveValidator()) {
        const ProgramRun valid = Run({"desktop-file-validate", entry.string()});
        EXPECT_TRUE(valid.Succeeded() && valid.output.empty()) << valid.output;
    }

    EXPECT_TRUE(Run({kzcpl, "--unregister"}).Succeeded());
    EXPECT_FALSE(fs::exists(entry));
    // A second unregister has nothing to remove and must exit with status 1 and say why.
    const ProgramRun again = Run({kzcpl, "--unregister"});
    EXPECT_EQ(again.status, 1) << "nothing was registered";
    EXPECT_NE(again.output.find("it was not registered"), std::string::npos) << again.output;
    // An unknown option exits with status 2, apart from the failure above.
    EXPECT_EQ(Run({kzcpl, "--bogus"}).status, 2);
}

// Installed into a prefix, the programs find their modules there and keep
// what they write in the user's XDG folders.
TEST_F(PackagingTest, ProgramsInstalledIntoAPrefixFindTheirSuiteThere) {
    const fs::path prefix = scratch_ / "prefix";
    // Installs the current build tree into a prefix inside the scratch folder.
    const ProgramRun install = Run({GLASSPANE_CMAKE, "--install", kBuild.string(), "--prefix", prefix.string()});
    ASSERT_TRUE(install.Succeeded()) << install.output;
    const fs::path modules = prefix / GLASSPANE_INSTALL_MODULEDIR;
    for (const fs::path& file :
         {prefix / "bin/kzsvc", prefix / "bin/kzint", prefix / "bin/kzcpl", prefix / "bin/kzreg", modules / "kzcpl.cpl",
          modules / "libkzhook.so", modules / "kzsvc.de.rll", prefix / "share/glasspane/http/glremotesvc/index.html",
          prefix / "etc/xdg/autostart/glasspane-kzint.desktop", prefix / "include/glasspane/kzlib/kzlib.h",
          prefix / "include/glasspane/qon/qon.h", prefix / "share/doc/glasspane/copyright",
          prefix / "share/doc/glasspane/changelog.Debian.gz"})
        EXPECT_TRUE(fs::exists(file)) << file;
    // Every program ships a gzipped section 1 manual page.
    for (const char* program : {"kzsvc", "kzint", "kzcpl", "kzreg"})
        EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / (std::string(program) + ".1.gz"))) << program;

    // The installed applet is found among the installed modules and opens
    // the installed kzint.
    ASSERT_TRUE(Run({(prefix / "bin/kzcpl").string(), "--register"}).Succeeded());
    const fs::path entry = Home() / ".local/share/applications/glasspane-cpl-Settings.desktop";
    EXPECT_EQ(ValueOf(entry, "X-Glasspane-Applet"), (modules / "kzcpl.cpl").string());
    EXPECT_EQ(ValueOf(entry, "Exec"), "\"" + (prefix / "bin/kzint").string() + "\" \"/p\" \"0\"");

    // The installed kzreg writes the user's registry below the XDG config folder.
    const ProgramRun set =
        Run({(prefix / "bin/kzreg").string(), "add", "HKCU\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2", "/v",
             "deflang", "/d", "de", "/f"});
    // The registry folder shows that the key was written below the home's config folder, as
    // XDG_CONFIG_HOME is unset.
    ASSERT_TRUE(set.Succeeded()) << set.output;
    EXPECT_TRUE(fs::is_directory(Home() / ".config/glasspane/registry/HKCU"));

    // Installing a service asks the user's systemd, which does not answer here.
    const ProgramRun unit = Run({(prefix / "bin/kzsvc").string(), "/i", "/sname", "kzautsvc"});
    EXPECT_EQ(unit.status, 1);
    EXPECT_NE(unit.output.find("no systemd user manager answers"), std::string::npos) << unit.output;
    EXPECT_NE(unit.output.find("kzsvc /d /sname kzautsvc"), std::string::npos) << unit.output;
    EXPECT_FALSE(fs::exists(Home() / ".config/systemd"));
}

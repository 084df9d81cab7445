#include "cmlib/service/user_unit.h"
#include "cmlib/service/systemd_user.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "platform/testing/scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using cmlib::UserUnit;
using platform::testing::ScopedEnv;

namespace {

// A product's names, as its service host passes them.
const cmlib::UnitProduct kNames{"Glasspane", "glasspane-", "kzsvc"};

// A scratch folder that also serves as the user's home, runtime and config
// folders, so that neither systemctl nor systemd-analyze sees the real ones.
class UserUnitTest : public testing::Test {
protected:
    UserUnitTest() { fs::create_directories(runtime_); }
    ~UserUnitTest() override {
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // systemd-analyze --user verify on the unit text; its words when it objects.
    std::string Verify(const UserUnit& unit) {
        const fs::path file = scratch_ / cmlib::UserUnitName(unit);
        std::ofstream(file) << cmlib::UserUnitText(unit);
        const platform::ProgramRun run = platform::RunProgram({"systemd-analyze", "--user", "verify", file.string()});
        if (run.Succeeded() && run.output.empty()) return {};
        return run.output.empty() ? "exit status " + std::to_string(run.status) : run.output;
    }
    // An executable the unit can name: a copy of true in a folder whose name
    // needs quoting and escaping.
    std::string Program(const std::string& folderName) {
        const fs::path folder = scratch_ / folderName;
        fs::create_directories(folder);
        fs::copy_file("/bin/true", folder / "kzsvc");
        return (folder / "kzsvc").string();
    }

    const fs::path scratch_ = fs::temp_directory_path() / ("gp-unit-" + platform::NewUuidText());
    const fs::path runtime_ = scratch_ / "runtime";
    ScopedEnv home_{"HOME", scratch_.string()};
    ScopedEnv config_{"XDG_CONFIG_HOME", (scratch_ / "config").string()};
    ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", runtime_.string()};
    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
};

bool HaveSystemdAnalyze() { return platform::RunProgram({"systemd-analyze", "--version"}).Succeeded(); }

} // namespace

TEST(UserUnitName, KeepsWhatAUnitNameHoldsAndEscapesTheRest) {
    struct Case {
        const char* instance;
        const char* name;
    };
    for (const Case& c : {Case{"", "glasspane-kzautsvc.service"}, Case{"OFFICE", "glasspane-kzautsvc-OFFICE.service"},
                          Case{"A-B_C.D:1", "glasspane-kzautsvc-A-B_C.D:1.service"},
                          Case{"MY DESK/2", "glasspane-kzautsvc-MY\\x20DESK\\x2f2.service"}})
        EXPECT_EQ(cmlib::UserUnitName({"/usr/bin/kzsvc", "kzautsvc", c.instance, "", "", kNames}), c.name)
            << c.instance;
}

TEST(UnitCommandWord, QuotesOnlyWhatSystemdWouldReadOtherwise) {
    struct Case {
        const char* word;
        const char* written;
    };
    for (const Case& c :
         {Case{"/usr/bin/kzsvc", "/usr/bin/kzsvc"}, Case{"/d", "/d"}, Case{"kzautsvc", "kzautsvc"},
          Case{"/opt/my apps/kzsvc", "\"/opt/my apps/kzsvc\""}, Case{"100%", "\"100%%\""}, Case{"$HOME", "\"$$HOME\""},
          Case{"a\"b\\c", "\"a\\\"b\\\\c\""}, Case{"-x", "\"-x\""}, Case{";", "\";\""}, Case{"", "\"\""}})
        EXPECT_EQ(cmlib::UnitCommandWord(c.word), c.written) << c.word;
    // The program's path is not searched for variables.
    EXPECT_EQ(cmlib::UnitCommandWord("/opt/$x/kzsvc", cmlib::CommandWord::Program), "\"/opt/$x/kzsvc\"");
}

TEST_F(UserUnitTest, TheUnitRunsTheServiceInTheGraphicalSession) {
    const std::string text =
        cmlib::UserUnitText({"/usr/bin/kzsvc", "kzautsvc", "OFFICE", "Ombra@Glasspane/AutoScreenshort$OFFICE",
                             "Creates Screenshots Automatically", kNames});
    for (const char* line :
         {"# Glasspane's kzautsvc in the graphical session: written by kzsvc /i /sname kzautsvc /iname OFFICE, "
          "removed by kzsvc /u /sname kzautsvc /iname OFFICE.\n",
          "\nExecStart=/usr/bin/kzsvc /d /sname kzautsvc /iname OFFICE\n",
          "\nDescription=Ombra@Glasspane/AutoScreenshort$OFFICE: Creates Screenshots Automatically\n",
          "\nAfter=graphical-session.target\n", "\nPartOf=graphical-session.target\n",
          "\nWantedBy=graphical-session.target\n", "\nRestart=on-failure\n",
          // A service that ended on a failure (its display gone, a crash) is started again; one
          // that can't run in this session is not.
          "\nRestartPreventExitStatus=2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
}

TEST_F(UserUnitTest, SystemdAcceptsTheUnitsAsWritten) {
    if (!HaveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed";
    struct Case {
        const char* folder;
        const char* instance;
        const char* displayName;
    };
    for (const Case& c : {Case{"bin", "", "Ombra@Glasspane/AutoScreenshort"},
                          Case{"my apps 100% $HOME", "OFFICE", "Ombra@Glasspane/RemoteScreenshort$OFFICE"},
                          Case{"x", "MY DESK\\1", "50% \"done\"\\"}}) {
        SCOPED_TRACE(c.folder);
        const UserUnit unit{Program(c.folder), "kzautsvc", c.instance, c.displayName, "Creates Screenshots", kNames};
        EXPECT_EQ(cmlib::UnitProgramProblem(unit.program), "");
        EXPECT_EQ(Verify(unit), "");
    }
    // The check is real: a program that is not there is refused, and so is
    // one that systemd would not run, which installing refuses first.
    EXPECT_NE(Verify({(scratch_ / "nowhere/kzsvc").string(), "kzautsvc", "", "x", "y", kNames}), "");
    const UserUnit quoted{Program("quote\"back\\slash"), "kzautsvc", "", "x", "y", kNames};
    EXPECT_NE(Verify(quoted), "");
    EXPECT_NE(cmlib::UnitProgramProblem(quoted.program), "");
    const cmlib::InstallationReport refused = cmlib::InstallUserUnit(quoted);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.text.find(quoted.program), std::string::npos) << refused.text;
}

TEST_F(UserUnitTest, TheUnitIsSkippedOnceItsProgramIsGone) {
    if (!HaveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed";
    // systemd reads the condition as written; a folder name with blanks and a
    // percent sign shows it is neither split nor expanded.
    const UserUnit unit{Program("my apps 100%"), "kzautsvc", "", "x", "y", kNames};
    const std::string text = cmlib::UserUnitText(unit);
    const size_t at = text.find("\nConditionFileIsExecutable=");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string condition = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    auto holds = [&] { return platform::RunProgram({"systemd-analyze", "condition", condition}).Succeeded(); };
    EXPECT_TRUE(holds()) << condition;
    fs::remove(unit.program);
    EXPECT_FALSE(holds()) << condition;
}

TEST_F(UserUnitTest, WithoutAUserManagerNothingIsInstalledAndTheReportSaysWhy) {
    const UserUnit unit{Program("bin"),        "kzautsvc", "", "Ombra@Glasspane/AutoScreenshort",
                        "Creates Screenshots", kNames};
    for (auto command : {cmlib::InstallUserUnit, cmlib::UninstallUserUnit, cmlib::StartUserUnit, cmlib::StopUserUnit}) {
        const cmlib::InstallationReport report = command(unit);
        EXPECT_FALSE(report.ok);
        EXPECT_TRUE(report.text.find("no systemd user manager") != std::string::npos ||
                    report.text.find("systemctl can't be started") != std::string::npos)
            << report.text;
        EXPECT_NE(report.text.find("kzsvc /d /sname kzautsvc"), std::string::npos) << report.text;
    }
    EXPECT_EQ(cmlib::UserUnitFolder(), (scratch_ / "config/systemd/user/").string());
    EXPECT_FALSE(fs::exists(cmlib::UserUnitFolder() + cmlib::UserUnitName(unit)));
}

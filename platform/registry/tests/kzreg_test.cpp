/*
 * Drives the kzreg command-line tool through RunKzreg and checks its exit status and what it
 * prints. The first test runs one table of steps in order against a single store, so each step
 * sees what earlier steps added, replaced, deleted, exported or imported. Moving or removing a
 * step changes what later steps find. Each step gives its arguments with placeholders, the text
 * fed to the run, the expected status, and a fragment that stdout and stderr must each contain.
 * The second test points HKLM at a machine-wide folder and checks that only adding there prints a
 * note.
 */
#include "platform/testing/scoped_env.h"
#include "registry_fixture.h"

#include <sys/stat.h>

using namespace platform::registry;

namespace {

// Replaces every occurrence of from with to, resuming the search just past each inserted text so
// that text is never scanned again. For example, "{key}\\Sub" with from "{key}" becomes kKey
// followed by "\\Sub" in one pass.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The short HKLM spelling of the test key; queries print the key back with the full
// HKEY_LOCAL_MACHINE prefix, which is why expected outputs spell out the long form.
constexpr const char* kKey = "HKLM\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzautsvc";
constexpr const char* kLongKey =
    "HKEY_LOCAL_MACHINE\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzautsvc";

// One kzreg run and what it must produce. Besides {key} and {dir}, arguments may hold {longkey}.
// An empty out or err checks nothing, since find of an empty string matches at position 0.
struct Step {
    std::vector<std::string> args; // {key} and {dir} are filled in
    // Text that answers the run's confirmation question; an empty input counts as a refusal, as
    // the second cancelled replace shows.
    const char* input;
    int status;
    const char* out; // expected within stdout
    const char* err; // expected within stderr
};

} // namespace

TEST_F(RegistryTest, KzregCommandsInSequence) {
    WriteFile(container_ + "/bad.reg",
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Imported]\n\"x\"=dword:zz\n");
    WriteFile(container_ + "/plain.txt", "just text\n");
    // Bytes is split over two lines by a trailing backslash and must read back as 010203; deleting
    // the absent Gone does not make the import fail.
    WriteFile(container_ + "/good.reg",
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Imported]\n"
              "\"Bytes\"=hex:01,02,\\\n  03\n"
              "\"Gone\"=-\n");
    // Steps fall into groups: adding and querying each value type, replacing with and without /f,
    // malformed arguments, failures naming the object, importing the three files above, and an
    // export, delete and re-import round trip. That round trip's recursive query must list every
    // value still present in the order first added, with Timeout keeping its place after being
    // replaced.
    const Step steps[] = {
        // The check of the finished foundation, in both hive spellings.
        {{"add", "{key}", "/v", "Timeout", "/t", "REG_DWORD", "/d", "5"}, "", 0, "completed successfully", ""},
        {{"query", "{key}"}, "", 0, "\n    Timeout    REG_DWORD    0x5\n", ""},
        {{"query", "{longkey}", "/v", "TIMEOUT"}, "", 0, "Timeout    REG_DWORD    0x5", ""},
        {{"QUERY", "{key}", "-V", "timeout"}, "", 0, "kzautsvc\n    Timeout    REG_DWORD    0x5", ""},
        {{"add", "{key}", "/v", "Folder", "/t", "REG_EXPAND_SZ", "/d", "%HOME%/shots"}, "", 0, "", ""},
        {{"query", "{key}", "/v", "Folder"}, "", 0, "Folder    REG_EXPAND_SZ    %HOME%/shots", ""},
        {{"add", "{key}", "/v", "Mask", "/t", "REG_BINARY", "/d", "0aFF10"}, "", 0, "", ""},
        {{"query", "{key}", "/v", "Mask"}, "", 0, "Mask    REG_BINARY    0AFF10", ""},
        {{"add", "{key}", "/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0b\\0"}, "", 0, "", ""},
        {{"query", "{key}", "/v", "List"}, "", 0, "List    REG_MULTI_SZ    a\\0b\n", ""},
        {{"add", "{key}", "/v", "Pair", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "x#y"}, "", 0, "", ""},
        {{"query", "{key}", "/v", "Pair"}, "", 0, "REG_MULTI_SZ    x\\0y", ""},
        {{"add", "{key}", "/v", "Big", "/t", "REG_QWORD", "/d", "0x100000000"}, "", 0, "", ""},
        {{"query", "{key}", "/v", "Big"}, "", 0, "Big    REG_QWORD    0x100000000", ""},
        {{"add", "{key}", "/ve", "/d", "default text"}, "", 0, "", ""},
        {{"query", "{key}", "/ve"}, "", 0, "(Default)    REG_SZ    default text", ""},
        {{"add", "{key}\\Sub"}, "", 0, "", ""},
        {{"query", "{key}"},
         "",
         0,
         "\n\nHKEY_LOCAL_MACHINE\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzautsvc\\Sub\n",
         ""},
        // Replacing asks first unless /f is given.
        {{"add", "{key}", "/v", "Timeout", "/t", "REG_DWORD", "/d", "6"}, "n\n", 1, "", "cancelled"},
        {{"add", "{key}", "/v", "Timeout", "/t", "REG_DWORD", "/d", "6"}, "", 1, "", "cancelled"},
        {{"query", "{key}", "/v", "Timeout"}, "", 0, "0x5", ""},
        {{"add", "{key}", "/v", "Timeout", "/t", "REG_DWORD", "/d", "7"}, "yes\n", 0, "", "overwrite"},
        {{"add", "{key}", "/v", "Timeout", "/t", "REG_DWORD", "/d", "0x3c", "/f"}, "", 0, "", ""},
        {{"query", "{key}", "/v", "Timeout"}, "", 0, "0x3c", ""},
        // Wrong arguments: usage and status 2.
        {{}, "", 2, "", "Usage:"},
        {{"frobnicate", "{key}"}, "", 2, "", "unknown operation"},
        {{"query"}, "", 2, "", "Usage:"},
        {{"query", "{key}", "extra"}, "", 2, "", "too many"},
        {{"add", "{key}", "/v"}, "", 2, "", "needs an argument"},
        {{"add", "{key}", "/v", "x", "/ve"}, "", 2, "", "exclude each other"},
        {{"add", "{key}", "/t", "REG_DWORD", "/d", "1"}, "", 2, "", "need /v"},
        {{"add", "{key}", "/v", "x", "/t", "REG_WHAT"}, "", 2, "", "unknown type"},
        {{"add", "{key}", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "", 2, "", "REG_DWORD data"},
        {{"add", "{key}", "/v", "x", "/t", "REG_DWORD", "/d", "-1"}, "", 2, "", "REG_DWORD data"},
        {{"add", "{key}", "/v", "x", "/t", "REG_DWORD", "/d", "12abc"}, "", 2, "", "REG_DWORD data"},
        {{"add", "{key}", "/v", "x", "/t", "REG_BINARY", "/d", "abc"}, "", 2, "", "hex digits"},
        {{"query", "HKCR\\Software"}, "", 2, "", "invalid key name"},
        {{"/?"}, "", 0, "Usage:", ""},
        // Failures: status 1 and a message naming what failed.
        {{"query", "HKLM\\Software\\Missing"}, "", 1, "", "HKLM\\Software\\Missing: no such key"},
        {{"query", "{key}", "/v", "Missing"}, "", 1, "", "no value \"Missing\""},
        {{"add", "HKLM\\Bad\\\\Name"}, "", 1, "", "empty key name"},
        {{"delete", "{key}", "/v", "Big", "/f"}, "", 0, "", ""},
        {{"query", "{key}", "/v", "Big"}, "", 1, "", "no value"},
        {{"delete", "{key}", "/v", "Missing", "/f"}, "", 1, "", "no value"},
        {{"delete", "HKLM\\Software\\Missing", "/f"}, "", 1, "", "no such key"},
        {{"delete", "{key}\\Sub"}, "no\n", 1, "", "cancelled"},
        {{"query", "{key}\\Sub"}, "", 0, "", ""},
        {{"import", "{dir}/missing.reg"}, "", 1, "", "missing.reg: No such file or directory"},
        {{"import", "{dir}/bad.reg"}, "", 1, "", "bad.reg:4: dword:"},
        {{"import", "{dir}/plain.txt"}, "", 1, "", "plain.txt:1: not a registry file"},
        {{"query", "HKCU\\Imported"}, "", 1, "", "no such key"},
        {{"import", "{dir}/good.reg"}, "", 0, "", ""},
        {{"query", "HKCU\\Imported", "/v", "bytes"}, "", 0, "Bytes    REG_BINARY    010203", ""},
        // Export, delete, import back.
        {{"export", "HKLM\\Software\\Tallowmark", "{dir}/out.reg"}, "", 0, "", ""},
        {{"export", "HKLM\\Software\\Tallowmark", "{dir}/out.reg"}, "n\n", 1, "", "cancelled"},
        {{"export", "HKLM\\Software\\Tallowmark", "{dir}/out.reg", "/y"}, "", 0, "", ""},
        {{"export", "HKLM\\Software\\Missing", "{dir}/none.reg"}, "", 1, "", "no such key"},
        {{"delete", "HKLM\\Software\\Tallowmark", "/f"}, "", 0, "", ""},
        {{"query", "{key}"}, "", 1, "", "no such key"},
        {{"import", "{dir}/out.reg"}, "", 0, "", ""},
        {{"query", "{key}", "/s"},
         "",
         0,
         "    Timeout    REG_DWORD    0x3c\n"
         "    Folder    REG_EXPAND_SZ    %HOME%/shots\n"
         "    Mask    REG_BINARY    0AFF10\n"
         "    List    REG_MULTI_SZ    a\\0b\n"
         "    Pair    REG_MULTI_SZ    x\\0y\n"
         "    (Default)    REG_SZ    default text\n"
         "\n"
         "HKEY_LOCAL_MACHINE\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzautsvc\\Sub\n",
         ""},
        {{"delete", "{key}", "/va", "/f"}, "", 0, "", ""},
        {{"query", "{key}"}, "", 0, "kzautsvc\n\nHKEY", ""},
    };
    for (const auto& step : steps) {
        std::vector<std::string> args;
        std::string line;
        for (const auto& arg : step.args) {
            // Fills the placeholders, then builds the command line shown by SCOPED_TRACE, so a
            // failing expectation names the step that broke.
            args.push_back(Replace(Replace(Replace(arg, "{longkey}", kLongKey), "{key}", kKey), "{dir}", container_));
            line += args.back() + " ";
        }
        SCOPED_TRACE("kzreg " + line);
        const KzregOutcome outcome = RunKzreg(args, step.input, container_);
        // Status and both streams are checked independently, and each failure prints the full
        // output so the missing fragment can be spotted.
        EXPECT_EQ(outcome.status, step.status) << outcome.out << outcome.err;
        // Only containment is tested: a fragment may appear anywhere in the stream, so checks such
        // as "0x5" also pass when more text surrounds it.
        EXPECT_NE(outcome.out.find(step.out), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.err.find(step.err), std::string::npos) << outcome.err;
    }
}

// Adding under HKLM in a machine-wide store must succeed and print a note on stderr naming the
// store's folder. Adding under HKCU must leave stderr empty.
TEST_F(RegistryTest, AddingToTheMachineWideStoreSaysEveryUserCanReadIt) {
    using platform::testing::ScopedEnv;
    const std::string system = container_ + "/machine";
    ASSERT_EQ(::mkdir(system.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((system + "/HKLM").c_str(), 0755), 0);
    // GLASSPANE_REGISTRY is cleared so that HKLM resolves to the machine folder set just below
    // rather than to a test registry.
    ScopedEnv registry("GLASSPANE_REGISTRY", nullptr);
    ScopedEnv systemRoot("GLASSPANE_SYSTEM_REGISTRY", system);
    ScopedEnv config("XDG_CONFIG_HOME", container_ + "/config");
    const KzregOutcome machine =
        RunKzreg({"add", "HKLM\\Software\\X", "/v", "Port", "/t", "REG_DWORD", "/d", "8", "/f"}, "", container_);
    EXPECT_EQ(machine.status, 0) << machine.err;
    EXPECT_NE(machine.err.find("kzreg: note: " + system + "/HKLM is the machine-wide registry"), std::string::npos)
        << machine.err;
    // No /t is given here; the check is only that the add succeeds and stderr stays empty.
    const KzregOutcome user = RunKzreg({"add", "HKCU\\Software\\X", "/v", "Port", "/d", "8", "/f"}, "", container_);
    EXPECT_EQ(user.status, 0) << user.err;
    EXPECT_EQ(user.err, "") << "the user's own store says nothing";
}

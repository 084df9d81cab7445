/*
 * Drives ntservice_mgr's command-line handling with two registered TestService objects, svca and
 * svcb, and checks which mode each run picks. RunWith gives every run fresh instance identifiers
 * and takes both instance events before the command runs, so application mode returns at once. The
 * entry functions and SignalStop report through the globals below, and RunWith copies them into an
 * Outcome that the tables compare whole. Further tests split one command-line string, check that
 * map keys outlast instance renaming, and read ExitStatus from a private runtime folder where no
 * user manager answers.
 */
#include "cmlib/service/ntservice_mgr.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/instance_event.h"
#include "platform/process.h"
#include "platform/testing/other_users_socket.h"
#include "platform/testing/scoped_env.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace cmlib;

namespace {

// Consecutive string ids starting at 1, so kNameA is 1 and kFourth is 7; each one keys a row of
// kStrings.
enum : uint32_t { kNameA = 1, kDisplayA, kDescriptionA, kNameB, kDisplayB, kDescriptionB, kFourth };

constexpr res::StringEntry kStrings[] = {
    {kNameA, "svca"},         {kDisplayA, "Service A"},  {kDescriptionA, "First"}, {kNameB, "svcb"},
    {kDisplayB, "Service B"}, {kDescriptionB, "Second"}, {kFourth, "fourth"},
};
// Only the string section is filled; the five other sections are empty.
const res::ResourceTable kTable{kStrings, {}, {}, {}, {}, {}};

// State shared between the tests and the overrides, because the entry functions are plain function
// pointers with no object to report to. RunWith clears both lists and replaces instanceBase on
// every run; stopFindsAnInstance is changed only by the exit-status test, which resets it at its
// end.
std::vector<std::string> startedEntries; // argv[0] of each entry function run by the dispatcher
std::vector<std::string> stopSignals;    // names of services whose SignalStop ran
std::string instanceBase;                // per row: the identifier of the test services
bool stopFindsAnInstance = true;         // what SignalStop reports

// argv[0] carries the service's current name, so a renamed service records something like
// "A:svca$OFFICE".
void EntryA(uint32_t, char** argv) { startedEntries.push_back(std::string("A:") + argv[0]); }
void EntryB(uint32_t, char** argv) { startedEntries.push_back(std::string("B:") + argv[0]); }

// A service whose instance is already running, so application mode ends at
// once: what a second /d process does.
class TestService : public ntservice {
public:
    TestService(const res::ResourceModule& module, uint32_t nameId, uint32_t displayId, uint32_t descriptionId,
                uint32_t fourthId, const char* messageModule)
        : ntservice(module, nameId, displayId, descriptionId, fourthId, messageModule) {}
    uint32_t GetResourceID() const override { return 129; }
    // Only a "svca" prefix is compared, so the service keeps supporting instances after renaming
    // to "svca$OFFICE"; svcb ignores /iname, as its case expects.
    bool SupportsInstances() const override { return Name().rfind("svca", 0) == 0; }
    ServiceMain GetServiceMain() const override { return Name().rfind("svca", 0) == 0 ? EntryA : EntryB; }
    // substr(0, 4) drops any instance suffix, so "svca$OFFICE" still tests instanceBase + "svca",
    // the event RunWith has already taken.
    InstanceTest TestInstance() override { return TestInstanceOf((instanceBase + Name().substr(0, 4)).c_str()); }
    // Records the name current at the call, e.g. "svca$B" after /iname b.
    bool SignalStop() override {
        stopSignals.push_back(Name());
        return stopFindsAnInstance;
    }
};

struct Outcome {
    int result;
    std::vector<std::string> applicationMode; // names of services that entered RunAsWindow
    std::vector<std::string> stopped;
    std::vector<std::string> entries;
    std::vector<std::string> names; // current names in map order
    std::vector<std::string> displayNames;
};

// Compares field by field, so EXPECT_EQ can check a whole run against its expected row.
bool operator==(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.applicationMode == b.applicationMode && a.stopped == b.stopped &&
           a.entries == b.entries && a.names == b.names && a.displayNames == b.displayNames;
}

// Prints every list with a comma after each item, so a failing EXPECT_EQ shows both runs in full,
// with an empty list shown as [].
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    auto list = [&out](const char* label, const std::vector<std::string>& items) {
        out << " " << label << "[";
        for (auto& item : items) out << item << ",";
        out << "]";
    };
    out << "result " << o.result;
    list("window", o.applicationMode);
    list("stopped", o.stopped);
    list("entries", o.entries);
    list("names", o.names);
    list("display", o.displayNames);
    return out;
}

Outcome RunWith(const std::vector<std::string>& args, bool underServiceManager) {
    startedEntries.clear();
    stopSignals.clear();
    // A new identifier per run keeps each run's instance events apart from those taken by earlier
    // runs in the same process.
    instanceBase = "mgr-test-" + platform::NewUuidText() + "-";
    // Both services already run on this desktop.
    IsInstanceEventRunning(instanceBase + "svca", 3);
    IsInstanceEventRunning(instanceBase + "svcb", 3);
    // Whether INVOCATION_ID is set decides whether a run counts as being under a service manager;
    // in the cases, only runs with it set reach the entry functions.
    if (underServiceManager)
        setenv("INVOCATION_ID", "0123456789abcdef", 1);
    else
        unsetenv("INVOCATION_ID");
    unsetenv("NOTIFY_SOCKET");

    res::ResourceModule module("/opt/glasspane/kzsvc", &kTable);
    res::SetResourceInstance(module);
    Outcome outcome;
    {
        // The service names are read while the manager lives; the lists that the overrides filled
        // are copied after the block ends.
        ntservice_mgr manager;
        manager.AddService<TestService>(module, kNameA, kDisplayA, kDescriptionA, 0, "kzmsgs");
        manager.AddService<TestService>(module, kNameB, kDisplayB, kDescriptionB, 0, "kzmsgs");
        outcome.result = manager.RunCommandLine(args, true);
        // Services() iterates in key order, so names come out as svca then svcb, even once svca is
        // renamed.
        for (auto& [key, service] : manager.Services()) {
            if (!service->IsServiceMode()) outcome.applicationMode.push_back(service->Name());
            outcome.names.push_back(service->Name());
            outcome.displayNames.push_back(service->DisplayName());
        }
    }
    outcome.stopped = stopSignals;
    outcome.entries = startedEntries;
    unsetenv("INVOCATION_ID");
    return outcome;
}

// Splits on single spaces only: two spaces in a row give an empty word, a leading space gives an
// empty first word, and no word follows a trailing space; "kzsvc /d" gives {"kzsvc", "/d"}.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

const std::vector<std::string> kPlainNames{"svca", "svcb"};
const std::vector<std::string> kPlainDisplay{"Service A", "Service B"};

// Inserts f0, f1, ... to push the tail to a chosen position: with a four-word head and 122
// fillers, the fillers take entries 4 to 125, so "/iname" lands at 126 and "office" at 127.
std::vector<std::string> Filled(const std::string& head, int fillers, const std::string& tail) {
    std::vector<std::string> args = Words(head);
    for (int i = 0; i < fillers; ++i) args.push_back("f" + std::to_string(i));
    for (auto& word : Words(tail)) args.push_back(word);
    return args;
}

} // namespace

TEST(RunCommandLine, PicksOneModePerProcess) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool underServiceManager;
        Outcome expected;
    };
    // The recurring results: svca in application mode, no mode at all, the dispatcher path outside
    // a manager (no entry runs), and the dispatcher path under one (both entries run).
    const Outcome windowA{1, {"svca"}, {}, {}, kPlainNames, kPlainDisplay};
    const Outcome nothing{1, {}, {}, {}, kPlainNames, kPlainDisplay};
    const Outcome dispatcherOutside{0, {}, {}, {}, kPlainNames, kPlainDisplay};
    const Outcome dispatcherInside{0, {}, {}, {"A:svca", "B:svcb"}, kPlainNames, kPlainDisplay};
    // The command is read from entry 1 only, so /sname, an empty entry or "/rd" there leads to the
    // dispatcher path. Switches match in any case and with any first character, the last /sname
    // wins, and /iname counts only when it and its value fit within entries 0 to 127.
    const Case cases[] = {
        {"application mode", Words("kzsvc /d /sname svca"), false, windowA},
        {"upper case everywhere", Words("kzsvc /D /SNAME SVCA"), false, windowA},
        {"long form", Words("kzsvc /debug /sname svca"), false, windowA},
        {"dash switches", Words("kzsvc -d -sname svca"), false, windowA},
        {"any switch character", Words("kzsvc xd xsname svca"), false, windowA},
        {"later sname wins", Words("kzsvc /d /sname svcb /sname svca"), false, windowA},
        {"sname before the command", Words("kzsvc /sname svca /d"), false, dispatcherOutside},
        {"sname before the command, under a manager", Words("kzsvc /sname svca /d"), true, dispatcherInside},
        {"instance name upper-cased and appended",
         Words("kzsvc /d /sname svca /iname office"),
         false,
         {1, {"svca$OFFICE"}, {}, {}, {"svca$OFFICE", "svcb"}, {"Service A$OFFICE", "Service B"}}},
        {"instance name of a service without instances",
         Words("kzsvc /d /sname svcb /iname office"),
         false,
         {1, {"svcb"}, {}, {}, kPlainNames, kPlainDisplay}},
        {"stop request", Words("kzsvc /ds /sname svcb"), false, {1, {}, {"svcb"}, {}, kPlainNames, kPlainDisplay}},
        {"stop request of an instance",
         Words("kzsvc -debug_stop -sname svca -iname b"),
         false,
         {1, {}, {"svca$B"}, {}, {"svca$B", "svcb"}, {"Service A$B", "Service B"}}},
        {"install only finds the service",
         Words("kzsvc /r /sname svca /iname x"),
         false,
         {1, {}, {}, {}, {"svca$X", "svcb"}, {"Service A$X", "Service B"}}},
        {"uninstall", Words("kzsvc /unregserver /sname svca"), false, nothing},
        {"start", Words("kzsvc /s /sname svca"), false, nothing},
        {"kill", Words("kzsvc /kill /sname svca"), false, nothing},
        {"unknown service", Words("kzsvc /d /sname nosuchservice"), false, nothing},
        {"empty command entry", {"kzsvc", "", "/sname", "svca"}, true, dispatcherInside},
        {"rd is no command", Words("kzsvc /rd /sname svca"), true, dispatcherInside},
        {"no arguments", Words("kzsvc"), false, dispatcherOutside},
        {"no arguments, under a manager", Words("kzsvc"), true, dispatcherInside},
        {"dispatcher applies the instance name",
         Words("kzsvc /x /iname office"),
         true,
         {0, {}, {}, {"A:svca$OFFICE", "B:svcb"}, {"svca$OFFICE", "svcb"}, {"Service A$OFFICE", "Service B"}}},
        {"iname at entry 126 with its value at 127",
         Filled("kzsvc /d /sname svca", 122, "/iname office"),
         false,
         {1, {"svca$OFFICE"}, {}, {}, {"svca$OFFICE", "svcb"}, {"Service A$OFFICE", "Service B"}}},
        {"iname value beyond entry 127", Filled("kzsvc /d /sname svca", 123, "/iname office"), false, windowA},
        {"iname beyond entry 127", Filled("kzsvc /d /sname svca", 124, "/iname office"), false, windowA},
    };
    for (const Case& c : cases) EXPECT_EQ(RunWith(c.args, c.underServiceManager), c.expected) << c.name;
}

TEST(RunCommandLine, SplitsTheCommandLineText) {
    struct Case {
        const char* line;
        bool underServiceManager;
        std::vector<std::string> applicationMode;
        std::vector<std::string> entries;
    };
    // Quotes are removed, tabs separate words like blanks, and an unclosed quote takes in the rest
    // of the line, so no command is found and the dispatcher runs both entries.
    const Case cases[] = {
        {"\"/opt/glass pane/kzsvc\" /d \"/sname\" \"svca\"", false, {"svca"}, {}},
        {"kzsvc\t/d\t/sname\tsvca", false, {"svca"}, {}},
        {"\"/opt/glass pane/kzsvc /d /sname svca", true, {}, {"A:svca", "B:svcb"}}, // unclosed quote
    };
    for (const Case& c : cases) {
        startedEntries.clear();
        instanceBase = "mgr-test-" + platform::NewUuidText() + "-";
        // Only svca's event is taken, which is all the two application-mode rows need.
        IsInstanceEventRunning(instanceBase + "svca", 3);
        if (c.underServiceManager) setenv("INVOCATION_ID", "1", 1);
        res::ResourceModule module("/opt/glasspane/kzsvc", &kTable);
        res::SetResourceInstance(module);
        ntservice_mgr manager;
        manager.AddService<TestService>(module, kNameA, kDisplayA, kDescriptionA, 0, "kzmsgs");
        manager.AddService<TestService>(module, kNameB, kDisplayB, kDescriptionB, 0, "kzmsgs");
        manager.RunCommandLine(c.line, true);
        unsetenv("INVOCATION_ID");
        std::vector<std::string> ran;
        for (auto& [key, service] : manager.Services())
            if (!service->IsServiceMode()) ran.push_back(service->Name());
        EXPECT_EQ(ran, c.applicationMode) << c.line;
        EXPECT_EQ(startedEntries, c.entries) << c.line;
    }
}

TEST(ServiceManager, KeysStayWhenInstanceNamesChangeTheName) {
    res::ResourceModule module("/opt/glasspane/kzsvc", &kTable);
    res::SetResourceInstance(module);
    ntservice_mgr manager;
    manager.AddService<TestService>(module, kNameA, kDisplayA, kDescriptionA, kFourth, "kzmsgs");
    // Passing an instance name renames the found service to "svca$ONE".
    ntservice* service = manager.FindService("svca", "ONE");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->Name(), "svca$ONE");
    service->SetInstanceName("TWO"); // each call appends again
    EXPECT_EQ(service->Name(), "svca$ONE$TWO");
    // The map key stays "svca" whatever the name becomes, so a lookup by the renamed name finds
    // nothing.
    EXPECT_EQ(manager.FindService("svca", ""), service);
    EXPECT_EQ(manager.FindService("svca$ONE$TWO", ""), nullptr);
    EXPECT_EQ(service->GetFourthString(), "fourth");
    // The command line holds the program path, then only the last instance name and the full
    // current name, each quoted.
    EXPECT_EQ(service->GetServiceCommandLine(), platform::ProgramPath() + " -iname \"TWO\" -sname \"svca$ONE$TWO\"");
    // A second service of the same name replaces the first.
    manager.AddService<TestService>(module, kNameA, kDisplayB, kDescriptionB, 0, "kzmsgs");
    // Adding under an existing key leaves one entry, the later service.
    EXPECT_EQ(manager.Services().size(), 1u);
    EXPECT_EQ(manager.FindService("svca", "")->DisplayName(), "Service B");
}

TEST(RunCommandLine, ExitStatusSaysWhenTheCommandCouldNotDoItsWork) {
    struct Case {
        const char* name;
        const char* line;
        bool stopFinds;
        bool nameTaken; // another user holds svca's instance name, else svca runs
        int status;
    };
    const Case cases[] = {
        {"stop request that stopped an instance", "kzsvc /ds /sname svca", true, false, 0},
        {"stop request that stopped nothing", "kzsvc /ds /sname svca", false, false, 1},
        {"stop request for an unknown service", "kzsvc /ds /sname nosuchservice", false, false, 0},
        {"application mode while an instance runs", "kzsvc /d /sname svca", true, false, 0},
        {"application mode, name taken by another user", "kzsvc /d /sname svca", true, true, 2},
        {"install where no systemd user manager answers", "kzsvc /r /sname svca", true, false, 1},
        {"install of an unknown service", "kzsvc /i /sname nosuchservice", true, false, 0},
    };
    // No user manager can be reached from a runtime folder of its own.
    const std::string runtime = platform::TempFolder() + "gp-mgr-runtime-" + platform::NewUuidText();
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    // ScopedEnv restores both variables when the test returns.
    platform::testing::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
    platform::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    res::ResourceModule module("/opt/glasspane/kzsvc", &kTable);
    res::SetResourceInstance(module);
    unsetenv("INVOCATION_ID");
    for (const Case& c : cases) {
        if (c.nameTaken && geteuid() != 0) continue; // another user needs root
        instanceBase = "mgr-test-" + platform::NewUuidText() + "-";
        // A holder exists only for nameTaken rows and lives until the end of the loop body, while
        // the command runs.
        std::optional<platform::testing::OtherUsersSocket> squatter;
        if (c.nameTaken) {
            // Built from the same name and flags that IsInstanceEventRunning gets in the other
            // branch.
            squatter.emplace(platform::NamedEvent::SocketName(ExclusiveObjectName(instanceBase + "svca", 3)));
            ASSERT_TRUE(squatter->Started()) << c.name;
        } else {
            IsInstanceEventRunning(instanceBase + "svca", 3);
        }
        stopFindsAnInstance = c.stopFinds;
        ntservice_mgr manager;
        manager.AddService<TestService>(module, kNameA, kDisplayA, kDescriptionA, 0, "kzmsgs");
        // RunCommandLine returns 1 in every row, so only ExitStatus tells them apart: 0 when the
        // work was done or the service is unknown, 1 when stopping or installing failed, and 2
        // when another user holds the name.
        EXPECT_EQ(manager.RunCommandLine(Words(c.line), true), 1) << c.name;
        EXPECT_EQ(manager.ExitStatus(), c.status) << c.name;
    }
    stopFindsAnInstance = true;
    ::rmdir(runtime.c_str());
}

/*
 * Tests the stop request against real holder processes, each forked by InstanceHolder, which exit
 * 0 once their instance event is set. SelectedDesktop is checked on a table of object names to
 * show which names a request on a given display picks. StopRunningInstances, StopSucceeded and
 * StopReport are then checked together: first with holders that stop, then with a holder that
 * never does, and, under root, with a name held by another user. Report lines are compared word
 * for word.
 */
#include "cmlib/service/instance_stop.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/instance_event.h"
#include "cmlib/service/instance_text.h"
#include "platform/process.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace cmlib;

namespace {

// The holders' usual flags, with both a desktop part and a session part in the name.
constexpr uint32_t kFlags = EXCL_SESSION | EXCL_DESKTOP;

// This process's facts with the display swapped; nullopt means no display was found.
ExclusiveNameFacts FactsOn(std::optional<std::string> display) {
    ExclusiveNameFacts facts = ExclusiveNameFacts::OfThisProcess();
    facts.hasDesktop = display.has_value();
    facts.desktop = display.value_or("");
    return facts;
}

// A process holding the instance event of base on a display (nullopt: none),
// which ends once its event is set, or never when stubborn.
class InstanceHolder {
public:
    InstanceHolder(const std::string& base, uint32_t flags, std::optional<std::string> display, bool stubborn = false) {
        // The pipe lets the parent wait until the child has looked at the name before the test
        // goes on.
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (display)
                ::setenv("DISPLAY", display->c_str(), 1);
            else
                ::unsetenv("DISPLAY");
            // The child reports whether the name was free before it opens its own event; Ready is
            // built from this byte.
            const char ok = TestInstanceEvent(base, flags).state == InstanceState::Free;
            (void)!::write(ready[1], &ok, 1);
            // A stubborn child sleeps after reporting and waits on no event, so only the
            // destructor's SIGKILL ends it.
            if (stubborn)
                for (;;) ::pause();
            // Waits up to 60 s for the stop request; the exit code is 0 only when the event was
            // set in time.
            platform::NamedEvent* event = OpenOwnInstanceEvent(base, flags);
            ::_exit(event && event->State().Wait(60000) ? 0 : 1);
        }
        ::close(ready[1]);
        char ok = 0;
        // Ready needs a forked child, one byte read, and that byte equal to 1; a child that died
        // early gives EOF and false.
        ready_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~InstanceHolder() {
        // A child already reaped by ExitCode is left alone; any other is killed and reaped so that
        // no holder outlives the test.
        if (pid_ <= 0 || status_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    InstanceHolder(const InstanceHolder&) = delete;
    InstanceHolder& operator=(const InstanceHolder&) = delete;

    bool Ready() const noexcept { return ready_; }
    pid_t Pid() const noexcept { return pid_; }
    // Waits for the end (its name is gone once stopped); the exit code.
    int ExitCode() {
        int status = 0;
        // The status is kept, so a second call or the destructor doesn't wait again; a child that
        // didn't exit normally gives -1.
        if (!status_ && ::waitpid(pid_, &status, 0) == pid_) status_ = status;
        return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::optional<int> status_;
};

} // namespace

namespace cmlib {
// Lets gtest print report lines in its failure messages, marking the failures.
void PrintTo(const StopReportLine& line, std::ostream* out) { *out << (line.failure ? "failure: " : "") << line.text; }
} // namespace cmlib

namespace {

// Sorting makes the check independent of the order in which instances were found.
std::vector<std::string> Texts(const std::vector<StopReportLine>& lines, bool failure) {
    std::vector<std::string> texts;
    for (const StopReportLine& line : lines)
        if (line.failure == failure) texts.push_back(line.text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace

TEST(SelectedDesktop, NamesOfTheBaseOnTheDisplayAskedForInAnySession) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::optional<std::string> display; // of the stop request
        std::string objectName;
        std::optional<std::string> desktop; // nullopt: not selected
    };
    // The base is B and the sibling B-set is excluded even though it begins with "B-". A request
    // on a display picks only names on exactly that display, in any session. Without a display it
    // picks every display, the Win9x fallback included. With the user flag, only this user's
    // domain and user match. With session only, the selected desktop is an empty string, and a
    // name with a desktop part isn't picked.
    const Case cases[] = {
        {"same display, no session", kFlags, ":0", "B-:0", ":0"},
        {"same display, another session", kFlags, ":0", "B-:0-00000000000003e7", ":0"},
        {"another display", kFlags, ":0", "B-:1", std::nullopt},
        {"a display the asked one begins", kFlags, ":1", "B-:10", std::nullopt},
        {"no display: any", kFlags, std::nullopt, "B-:1-0000000000000005", ":1"},
        {"no display: the fallback too", kFlags, std::nullopt, "B-Win9x", "Win9x"},
        {"a sibling's object", kFlags, std::nullopt, "B-set-:0", std::nullopt},
        {"another base", kFlags, std::nullopt, "Bx-:0", std::nullopt},
        {"no desktop part", kFlags, std::nullopt, "B", std::nullopt},
        {"an empty desktop part", kFlags, std::nullopt, "B-", std::nullopt},
        {"this user's name", EXCL_DESKTOP | EXCL_USER, ":0", "B-:0-HOME-ann", ":0"},
        {"another user's name", EXCL_DESKTOP | EXCL_USER, ":0", "B-:0-HOME-bob", std::nullopt},
        {"session only", EXCL_SESSION, ":0", "B-00000000000003e7", ""},
        {"session only, none", EXCL_SESSION, std::nullopt, "B", ""},
        {"session only, a desktop", EXCL_SESSION, std::nullopt, "B-:0", std::nullopt},
    };
    for (const Case& c : cases) {
        ExclusiveNameFacts facts = FactsOn(c.display);
        // User and domain are fixed, so the this-user and another-user cases are decided by the
        // name alone.
        facts.hasUser = facts.hasDomain = true;
        facts.user = "ann";
        facts.domain = "HOME";
        EXPECT_EQ(SelectedDesktop(c.objectName, {"B", c.flags, {"B-set"}}, facts), c.desktop) << c.name;
    }
}

TEST(StopRunningInstances, StopTheDisplayAskedForOrEveryDisplayWithoutOne) {
    const std::string base = "test-" + platform::NewUuidText();
    // Three holders of the base, on :71, on :72 and on none, plus a sibling whose base begins with
    // this one's and must survive.
    InstanceHolder first(base, kFlags, ":71"), second(base, kFlags, ":72"), undisplayed(base, kFlags, std::nullopt);
    // Another marker of the same program, whose base begins with this one.
    InstanceHolder sibling(base + "-set", EXCL_DESKTOP, ":71");
    ASSERT_TRUE(first.Ready() && second.Ready() && undisplayed.Ready() && sibling.Ready());
    const InstanceSelection selection{base, kFlags, {base + "-set"}};
    constexpr int kWaitMs = 20000;

    // A request on :71 stops only the :71 holder and reports one line naming its display and
    // process.
    std::vector<InstanceStop> stops = StopRunningInstances(selection, FactsOn(":71"), kWaitMs);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].desktop, ":71");
    EXPECT_EQ(stops[0].holder.pid, first.Pid());
    EXPECT_EQ(stops[0].outcome, InstanceStop::Outcome::Stopped);
    EXPECT_TRUE(StopSucceeded(stops));
    EXPECT_EQ(first.ExitCode(), 0) << "its event was set";
    EXPECT_EQ(StopReport("svc", stops, FactsOn(":71"), kWaitMs),
              (std::vector<StopReportLine>{
                  {false, "svc: stopped the instance on display :71 (process " + std::to_string(first.Pid()) + ")"}}));

    // With no display, every remaining holder is asked; Texts sorts the lines so that the order
    // found doesn't matter.
    stops = StopRunningInstances(selection, FactsOn(std::nullopt), kWaitMs);
    EXPECT_TRUE(StopSucceeded(stops));
    EXPECT_EQ(Texts(StopReport("svc", stops, FactsOn(std::nullopt), kWaitMs), false),
              (std::vector<std::string>{
                  "svc: stopped the instance on display :72 (process " + std::to_string(second.Pid()) + ")",
                  "svc: stopped the instance without a display (process " + std::to_string(undisplayed.Pid()) + ")"}));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(undisplayed.ExitCode(), 0);

    // Nothing left: said so, and no success.
    for (const std::optional<std::string>& display :
         {std::optional<std::string>(":71"), std::optional<std::string>()}) {
        // With no holder left, the result is a single failure line, worded by whether a display
        // was given.
        stops = StopRunningInstances(selection, FactsOn(display), kWaitMs);
        EXPECT_FALSE(StopSucceeded(stops));
        EXPECT_EQ(StopReport("svc", stops, FactsOn(display), kWaitMs),
                  (std::vector<StopReportLine>{
                      {true, "svc: no instance of this user runs " +
                                 (display ? "on display " + *display : std::string("on any display"))}}));
    }
    EXPECT_EQ(platform::ListNamedEvents(base + "-set").size(), 1u) << "the sibling's marker was left alone";
}

TEST(StopRunningInstances, SaysWhatItCouldNotStop) {
    const std::string base = "test-" + platform::NewUuidText();
    const InstanceSelection selection{base, kFlags, {}};
    InstanceHolder stubborn(base, kFlags, ":75", true);
    ASSERT_TRUE(stubborn.Ready());
    // A zero wait makes the stubborn holder StillRunning at once; the report's wait of 3000 ms is
    // shown as 3 s.
    std::vector<InstanceStop> stops = StopRunningInstances(selection, FactsOn(":75"), 0);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].outcome, InstanceStop::Outcome::StillRunning);
    EXPECT_FALSE(StopSucceeded(stops));
    EXPECT_EQ(StopReport("svc", stops, FactsOn(":75"), 3000),
              (std::vector<StopReportLine>{{true, "svc: the instance on display :75 (process " +
                                                      std::to_string(stubborn.Pid()) +
                                                      ") was asked to stop but still runs after 3 s"}}));

    // The other-user part needs root, so for anyone else the test ends here.
    if (::geteuid() != 0) return;
    // Another user's process under this user's name gets nothing.
    ExclusiveNameFacts on76 = FactsOn(":76");
    platform::testing::OtherUsersSocket squatter(
        platform::NamedEvent::SocketName(ExclusiveObjectName(base, kFlags, on76)));
    ASSERT_TRUE(squatter.Started());
    stops = StopRunningInstances(selection, on76, 0);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].outcome, InstanceStop::Outcome::HeldByOtherUser);
    EXPECT_EQ(stops[0].holder.uid, squatter.Uid());
    EXPECT_FALSE(StopSucceeded(stops));
    // The report names the other user's process and says that no stop request was sent to it.
    EXPECT_EQ(StopReport("svc", stops, on76, 0),
              (std::vector<StopReportLine>{{true, "svc: the instance name on display :76 is held by process " +
                                                      std::to_string(squatter.Pid()) + " of another user (uid " +
                                                      std::to_string(squatter.Uid()) +
                                                      ", nobody); nothing was sent to it"}}));
}

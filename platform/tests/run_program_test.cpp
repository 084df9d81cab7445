/*
 * Tests RunProgram, which runs a command and reports in ProgramRun how it ended, its exit status
 * or signal, and what it wrote to stdout and stderr together. Cases run sh -c scripts and also
 * check the limits on output size and time and a program that cannot be started.
 */
#include "platform/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;
using platform::ProgramRun;
using platform::RunProgram;

TEST(RunProgram, ReportsHowTheProgramEndedAndWhatItSaid) {
    struct Case {
        const char* script;
        ProgramRun::Outcome outcome;
        int status;
        const char* output;
    };
    // Both streams land in one output in order; the exit code is kept; stdin gives no input; a
    // signal is reported as Signalled with its number; a left-behind sleep does not hold up the
    // run.
    for (const Case& c : {Case{"echo out; echo err >&2", ProgramRun::Outcome::Exited, 0, "out\nerr\n"},
                          Case{"echo no; exit 3", ProgramRun::Outcome::Exited, 3, "no\n"},
                          Case{"read x || echo no input", ProgramRun::Outcome::Exited, 0, "no input\n"},
                          Case{"kill -TERM $$", ProgramRun::Outcome::Signalled, SIGTERM, ""},
                          // A process it leaves behind keeps the output open; the run still ends.
                          Case{"(sleep 3 &) ; echo left", ProgramRun::Outcome::Exited, 0, "left\n"}}) {
        const ProgramRun run = RunProgram({"sh", "-c", c.script});
        EXPECT_EQ(run.outcome, c.outcome) << c.script;
        EXPECT_EQ(run.status, c.status) << c.script;
        EXPECT_EQ(run.output, c.output) << c.script;
    }
}

TEST(RunProgram, BoundsTheOutputAndTheTime) {
    // Limits of 30 s and 1000 bytes: of 1,000,000 bytes written only 1000 are kept, while the rest
    // is drained so head can finish and the run succeeds.
    const ProgramRun chatty = RunProgram({"sh", "-c", "head -c 1000000 /dev/zero; echo done >&2"}, {30s, 1000});
    EXPECT_TRUE(chatty.Succeeded()) << "the rest is read and dropped, so the program can finish";
    EXPECT_EQ(chatty.output.size(), 1000u);

    // A 30 s sleep under a 100 ms limit is reported as TimedOut, not a success.
    const ProgramRun stuck = RunProgram({"sleep", "30"}, {100ms, 1000});
    EXPECT_EQ(stuck.outcome, ProgramRun::Outcome::TimedOut);
    EXPECT_FALSE(stuck.Succeeded());
}

TEST(RunProgram, AMissingProgramIsNotStarted) {
    const ProgramRun run = RunProgram({"glasspane-no-such-program"});
    EXPECT_EQ(run.outcome, ProgramRun::Outcome::NotStarted);
    // The errno of the failed start is kept in error; an empty argument list is not started
    // either.
    EXPECT_EQ(run.error, ENOENT);
    EXPECT_EQ(RunProgram({}).outcome, ProgramRun::Outcome::NotStarted);
}

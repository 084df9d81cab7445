/*
 * Checks on a live display, through xdotool, that double-clicking the applet twice leaves exactly
 * one settings window, with the registry pointed at a scratch file.
 */
#include "kzcpl/tests/applet_library.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzsvc/tests/process_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Visible windows of the display with exactly this name.
int CountWindowsNamed(const std::string& name) {
    // The name is anchored at both ends so only whole titles match; xdotool prints one window id
    // per line, so counting lines counts windows.
    std::string command = "xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // -1 when the command cannot be started, which never equals an expected count.
    if (!pipe) return -1;
    int count = 0;
    char line[64];
    while (std::fgets(line, sizeof line, pipe)) ++count;
    ::pclose(pipe);
    return count;
}

TEST(KzcplDisplay, DoubleClickingTheEntryTwiceLeavesOneSettingsWindow) {
    kzlib_test::ScratchDir scratch;
    ::setenv("GLASSPANE_REGISTRY", scratch.file("registry").c_str(), 1);
    kzcpl::test::AppletLibrary cpl;
    ASSERT_TRUE(cpl.Loaded());
    EXPECT_EQ(cpl.applet(0, CPL_DBLCLK, 0, 0), 0);
    ASSERT_TRUE(kzsvc::test::WaitUntil([] { return CountWindowsNamed("Glass pane settings") == 1; }, 10s));
    EXPECT_EQ(cpl.applet(0, CPL_DBLCLK, 0, 0), 0);
    // A fixed wait gives any second window time to appear before counting again.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(CountWindowsNamed("Glass pane settings"), 1);
    ::unsetenv("GLASSPANE_REGISTRY");
}

} // namespace

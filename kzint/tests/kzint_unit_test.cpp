/*
 * Checks pure helpers of the program: command-line parsing into a role, page and capture action,
 * the error box's substitution of text into a format, the finder's status text, escaping of
 * shared-memory object names, the shared window handles for a display, and finding the focused
 * window in sway's layout tree. Each test feeds fixed input and compares the exact result. The
 * shared-handles test is the exception: it sets DISPLAY, opens two handle sets in this process and
 * unlinks the shared-memory object afterwards.
 */
#include "kzint/app/command_line.h"
#include "kzint/app/module.h"
#include "kzint/app/shared_handles.h"
#include "kzint/app/sway_focus.h"
#include "kzint/finder/finder_dlg.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/mman.h>

#include <array>
#include <cstdlib>

namespace {

using kzint::CaptureAction;
using kzint::Command;
using kzint::Role;
using Target = CaptureAction::Target;
using To = CaptureAction::To;

// The first character of a switch is dropped whatever it is, so "/", "-" and "x" all work; the
// rest must match a role name exactly, ignoring case, so "/pp" and "/finde" name nothing.
TEST(KzintCommandLine, FirstCharacterIsSkippedAndCaseIgnored) {
    struct Case {
        std::vector<std::string> args;
        Command expected;
    };
    // A page number follows "p": a word that is no number gives page 0, and words beyond those a
    // role reads are ignored. An output name of 65 characters makes the capture words invalid.
    const Case cases[] = {
        {{"kzint"}, {Role::Tray, 0, {}}},
        {{"kzint", "/p"}, {Role::Settings, 0, {}}},
        {{"kzint", "-P", "3"}, {Role::Settings, 3, {}}},
        {{"kzint", "xp", "12", "ignored"}, {Role::Settings, 12, {}}},
        {{"kzint", "/p", "page"}, {Role::Settings, 0, {}}},
        {{"kzint", "/KILL"}, {Role::Kill, 0, {}}},
        {{"kzint", "-Finder", "more"}, {Role::Finder, 0, {}}},
        {{"kzint", "/x"}, {Role::Nothing, 0, {}}},
        {{"kzint", "p"}, {Role::Nothing, 0, {}}}, // "p" without a first character to skip is empty
        {{"kzint", ""}, {Role::Nothing, 0, {}}},
        {{"kzint", "/pp"}, {Role::Nothing, 0, {}}},
        {{"kzint", "/finde"}, {Role::Nothing, 0, {}}},
        {{"kzint", "/capture", "screen"}, {Role::Capture, 0, CaptureAction{Target::Screen, "", To::Default}}},
        {{"kzint", "-CAPTURE", "Window", "Clipboard"},
         {Role::Capture, 0, CaptureAction{Target::Window, "", To::Clipboard}}},
        {{"kzint", "/capture", "output", "HDMI-A-1", "printer"},
         {Role::Capture, 0, CaptureAction{Target::Output, "HDMI-A-1", To::Printer}}},
        {{"kzint", "/capture", "screen", "file"}, {Role::Capture, 0, CaptureAction{Target::Screen, "", To::File}}},
        // The finder is its own role, started with the action's save mode.
        {{"kzint", "/capture", "finder", "clipboard"},
         {Role::Finder, 0, CaptureAction{Target::Finder, "", To::Clipboard}}},
        // Words that name no action: the role says how it is asked for.
        {{"kzint", "/capture"}, {Role::Capture, 0, {}}},
        {{"kzint", "/capture", "desk"}, {Role::Capture, 0, {}}},
        {{"kzint", "/capture", "output"}, {Role::Capture, 0, {}}},
        {{"kzint", "/capture", "output", std::string(65, 'x')}, {Role::Capture, 0, {}}},
        {{"kzint", "/capture", "screen", "fax"}, {Role::Capture, 0, {}}},
        {{"kzint", "/capture", "screen", "file", "more"}, {Role::Capture, 0, {}}},
    };
    // The words are joined in brackets for the trace, so an empty word shows as "[]".
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "]";
        SCOPED_TRACE(line);
        EXPECT_EQ(kzint::ParseCommand(c.args), c.expected);
    }
}

// Only the first %s takes the text, and %% becomes %; every other conversion, a second %s
// included, stays as written, so "%d %s %s %n" with "x" gives "%d x %s %n". A format of 3074
// characters comes back unchanged, its %s unfilled.
TEST(KzintErrorBox, TextGoesIntoTheFormatWithoutReadingOtherConversions) {
    EXPECT_EQ(kzint::FormatMessageText("%s", "busy"), "busy");
    EXPECT_EQ(kzint::FormatMessageText("Fehler: %s (100%%)", "busy"), "Fehler: busy (100%)");
    EXPECT_EQ(kzint::FormatMessageText("%d %s %s %n", "x"), "%d x %s %n");
    std::string huge(3072, 'a');
    EXPECT_EQ(kzint::FormatMessageText(huge + "%s", "x"), huge + "%s");
}

TEST(KzintFinderStatus, StatusTextCarriesThePickedWindowUnescaped) {
    // The handle is printed as eight hex digits, and the class name goes in as given, its < and &
    // not escaped as HTML.
    std::string text = kzint::CFinderDlg::StatusText(QPoint(10, 20), 0x400012, "Gp<&Target", {5, 6, 305, 206});
    EXPECT_EQ(text,
              "<b>Status</b>:<br>X Pos: 10.<br>Y Pos: 20.<br>Window Handle: 0x00400012.<br>Class Name: Gp<&Target.<br>"
              "RECT.left: 5.<br>RECT.top: 6.<br>RECT.right: 305.<br>RECT.bottom: 206.<br>");
    // A 150-character class name is cut to its first 98 characters.
    std::string longName(150, 'c');
    std::string cut = kzint::CFinderDlg::StatusText(QPoint(), 1, longName, {});
    EXPECT_NE(cut.find("Class Name: " + std::string(98, 'c') + ".<br>"), std::string::npos);
}

// Letters, digits, '-', '.', '_' and ':' stay as they are; '/', space, '%', backslash, control
// bytes and bytes above 0x7F each become '%' followed by two upper-case hex digits.
TEST(KzintSharedHandles, NamesKeepOnlyBytesASharedMemoryNameMayHold) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"kzint-:0", "kzint-:0"},
        {"kzint-host.example_1:10", "kzint-host.example_1:10"},
        {"kzint-/tmp/.X11-unix/X0", "kzint-%2Ftmp%2F.X11-unix%2FX0"},
        {"kzint-host/unix:0", "kzint-host%2Funix:0"},
        {"a b%c", "a%20b%25c"}, // '%' itself is escaped, so no two names meet
        {std::string("\xe9\x01\\", 3), "%E9%01%5C"},
    };
    for (const Case& c : cases) EXPECT_EQ(kzint::EscapeObjectName(c.name), c.expected) << c.name;
    // "a/b" gives "a%2Fb", while "a%2Fb" gives "a%252Fb", so escaping '%' keeps the two names
    // apart.
    EXPECT_NE(kzint::EscapeObjectName("a/b"), kzint::EscapeObjectName("a%2Fb"));
}

// Display names with a slash (a socket path, "host/unix:0") still give every
// copy on that display the same pair of handles.
TEST(KzintSharedHandles, DisplaysNamedWithSlashesShareTheHandles) {
    // DISPLAY is saved and restored at the end, or unset again if it was unset, so later tests see
    // the environment they started with.
    const char* previous = std::getenv("DISPLAY");
    const std::string saved = previous ? previous : "";
    // The pid makes each display name, and so the shared-memory object, belong to this process
    // alone.
    const std::string pid = std::to_string(::getpid());
    for (const std::string& display : {"host/unix:" + pid, "/tmp/.X11-unix/X" + pid}) {
        SCOPED_TRACE(display);
        ::setenv("DISPLAY", display.c_str(), 1);
        {
            // Both sets are opened under the same display name, so the value written through the
            // first must be read through the second; the scope closes both before the object is
            // unlinked.
            kzint::SharedWindowHandles first;
            ASSERT_TRUE(first.Ok());
            *first.Finder() = 0x1234;
            kzint::SharedWindowHandles second;
            ASSERT_TRUE(second.Ok());
            EXPECT_EQ(*second.Finder(), 0x1234u);
        }
        ::shm_unlink(platform::SharedMemory::ObjectName(kzint::SharedWindowHandles::ObjectName()).c_str());
    }
    if (previous)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

} // namespace

namespace {

// sway's layout tree, cut down to what the window action reads: a native
// window on a scaled second output, an X11 one, and focus on each or none.
std::string SwayTree(const char* nativeFocused, const char* x11Focused) {
    // The focus flags are pasted in as raw JSON text, so passing "true" or "false" chooses which
    // window, if any, has the focus.
    return std::string(R"({"type":"root","rect":{"x":0,"y":0,"width":1680,"height":720},"nodes":[
      {"type":"output","name":"HEADLESS-1","scale":1.0,"rect":{"x":0,"y":0,"width":1280,"height":720},"nodes":[
        {"type":"workspace","floating_nodes":[{"type":"floating_con","shell":"xwayland","window":4194305,
          "focused":)") +
           x11Focused + R"(,"rect":{"x":60,"y":80,"width":400,"height":300}}]}]},
      {"type":"output","name":"HEADLESS-2","scale":2.0,"rect":{"x":1280,"y":0,"width":400,"height":300},"nodes":[
        {"type":"workspace","nodes":[{"type":"con","shell":"xdg_shell","focused":)" +
           nativeFocused + R"(,"rect":{"x":1300,"y":10,"width":100,"height":50}}]}]}]})";
}

TEST(KzintSwayTree, TheFocusedWindowIsFoundWithItsPlaceInItsOutputsPixels) {
    auto native = kzint::FocusedWindowInTree(SwayTree("true", "false"));
    ASSERT_TRUE(native);
    EXPECT_EQ(native->x11Window, 0u);
    EXPECT_EQ(native->output, "HEADLESS-2");
    // The native window's place is taken relative to its output and multiplied by that output's
    // scale of 2: x (1300−1280)·2 = 40, y (10−0)·2 = 20, width 100·2 = 200, height 50·2 = 100.
    EXPECT_EQ((std::array{native->x, native->y, native->width, native->height}), (std::array{40, 20, 200, 100}));
    auto x11 = kzint::FocusedWindowInTree(SwayTree("false", "true"));
    ASSERT_TRUE(x11);
    EXPECT_EQ(x11->x11Window, 4194305u);
    // An empty workspace has the focus, or the reply is no tree: no window.
    EXPECT_FALSE(kzint::FocusedWindowInTree(SwayTree("false", "false")));
    EXPECT_FALSE(kzint::FocusedWindowInTree("not json"));
    std::string deep;
    // Builds a hundred levels of nested nodes with a focused window at the bottom, which the
    // parser must refuse rather than walk.
    for (int i = 0; i < 100; ++i) deep += R"({"nodes":[)";
    deep += R"({"focused":true,"shell":"xwayland","window":1})";
    for (int i = 0; i < 100; ++i) deep += "]}";
    EXPECT_FALSE(kzint::FocusedWindowInTree(deep)) << "a tree deeper than sway's is not followed";
}

} // namespace

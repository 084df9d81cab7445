// The integration program under a real window manager (Openbox with its
// stock configuration, which binds Print and Alt+Print to a tool of its own
// and puts every application window into a frame with a title bar).
#include "cmlib/ui/dialog_builder.h"
#include "kzhook/tests/settings_support.h"
#include "kzint/app/module.h"
#include "kzint/finder/finder_dlg.h"
#include "kzint/resources/resource.h"
#include "kzint/tests/event_pump.h"
#include "kzint/tests/print_grab.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "kzsvc/tests/process_support.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kzsvc::test::ChildProcess;
using kzsvc::test::WaitUntil;
using kzsvc::test::Xdotool;

namespace {

// Path of Openbox's system-wide configuration: StartOpenbox uses it unless given another file, and
// the second test reads its text and edits a copy.
constexpr const char* kStockConfig = "/etc/xdg/openbox/rc.xml";

// Deleter for xcb replies, which xcb allocates with malloc and the caller must release with free.
// Owned<T> frees a reply on every return path, and a null reply is never passed to the deleter.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// A window's origin in root-window coordinates plus its size. RectOf returns the all-zero value
// when a query fails, and the defaulted == compares all four fields.
struct Rect {
    int left, top, width, height;
    bool operator==(const Rect&) const = default;
};

// A connection of the test's own, for the windows an application would make.
class Display {
public:
    // A null display name makes xcb_connect use DISPLAY. screen_ points into the setup data that
    // the connection owns, so it stays valid only until the destructor disconnects.
    Display() : c_(xcb_connect(nullptr, nullptr)) { screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data; }
    ~Display() { xcb_disconnect(c_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    xcb_connection_t* Get() const { return c_; }
    xcb_window_t Root() const { return screen_->root; }
    // only_if_exists is 0, so the server creates the atom if it is missing. XCB_ATOM_NONE comes
    // back only when no reply arrives.
    xcb_atom_t Atom(const char* name) const {
        Owned<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // A zero long_length asks for the type alone, with no data. A window without the property
    // answers with type NONE, and a failed request yields null; both count as absent.
    bool HasProperty(xcb_window_t window, const char* name) const {
        Owned<xcb_get_property_reply_t> property(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, Atom(name), XCB_ATOM_ANY, 0, 0), nullptr));
        return property && property->type != XCB_ATOM_NONE;
    }
    // Returns XCB_WINDOW_NONE when the query fails, and also for the root window itself, whose
    // parent is none.
    xcb_window_t Parent(xcb_window_t window) const {
        Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        return tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
    }
    // The child of the root window that holds the window: the manager's frame.
    xcb_window_t FrameOf(xcb_window_t window) const {
        // Climbs parents until the next one up is the root, so any depth of manager reparenting
        // ends at the top-level frame. For example, client to inner frame to frame to root returns
        // the frame. A window still parented to the root returns itself, which is what Managed
        // relies on.
        for (xcb_window_t parent; (parent = Parent(window)) != XCB_WINDOW_NONE && parent != Root();) window = parent;
        return window;
    }
    // The geometry reply supplies the size, and translating (0,0) to the root gives the position
    // on screen. A failure in either reply yields the all-zero Rect.
    Rect RectOf(xcb_window_t window) const {
        Owned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        Owned<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, Root(), 0, 0), nullptr));
        if (!geometry || !origin) return {};
        return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    }
    // An application window as a toolkit makes one: managed, named, white.
    xcb_window_t ApplicationWindow(const char* title, uint16_t width, uint16_t height) {
        // The window starts at 300,200 with a white background, and the manager may move it.
        // WM_CLASS holds two NUL-terminated strings, instance then class. sizeof kClass counts the
        // final terminator, so both are terminated, and the finder test looks for the class GpApp.
        // The flush sends the map request before callers start waiting on the manager.
        const xcb_window_t id = xcb_generate_id(c_);
        const uint32_t values[] = {screen_->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, Root(), 300, 200, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(std::strlen(title)), title);
        static constexpr char kClass[] = "gp-app\0GpApp";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass,
                            kClass);
        xcb_map_window(c_, id);
        xcb_flush(c_);
        return id;
    }
    // Counted as managed only when the manager has set WM_STATE and has also reparented the window
    // into a frame, so a window that is mapped but not yet framed does not pass.
    bool Managed(xcb_window_t window) const { return HasProperty(window, "WM_STATE") && FrameOf(window) != window; }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
};

// Openbox as a desktop runs it; ends with the test.
std::unique_ptr<ChildProcess> StartOpenbox(const Display& display, const std::string& config = kStockConfig) {
    // --sm-disable runs Openbox without a session manager. The child counts as started once
    // Openbox marks the root with _NET_SUPPORTING_WM_CHECK. The check is EXPECT, so the process is
    // returned even when that mark never appears.
    auto openbox =
        std::make_unique<ChildProcess>("openbox", std::vector<std::string>{"--sm-disable", "--config-file", config});
    EXPECT_TRUE(WaitUntil([&] { return display.HasProperty(display.Root(), "_NET_SUPPORTING_WM_CHECK"); }, 10s))
        << "openbox did not start";
    return openbox;
}

// An empty list when the folder does not exist yet. The order is whatever directory iteration
// gives, so callers either count the files or tell them apart by name.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

// Each test gets its own registry file, a Folder setting pointing at the scratch shots folder, and
// a freshly started Openbox. Members are destroyed in reverse order: Openbox ends first, then the
// display connection closes, then the scratch directory is removed.
class UnderOpenbox : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1);
        kzhook::test::SetHookText("Folder", Shots().string());
        openbox_ = StartOpenbox(display_);
    }
    void TearDown() override { ::unsetenv("GLASSPANE_REGISTRY"); }

    fs::path Shots() const { return scratch_.path() / "shots"; }
    // A 320 by 180 application window, returned only after the wait that Openbox frames it. A
    // timeout records a failure but still returns the id.
    xcb_window_t ManagedWindow() {
        const xcb_window_t window = display_.ApplicationWindow("An application", 320, 180);
        EXPECT_TRUE(WaitUntil([&] { return display_.Managed(window); }, 10s)) << "openbox did not frame the window";
        return window;
    }

    kzlib_test::ScratchDir scratch_;
    Display display_;
    std::unique_ptr<ChildProcess> openbox_;
};

// Openbox holds Print and Alt+Print: kzint names them, runs on, and the keys
// it has capture; Ctrl+Alt+Print takes the active application window with
// its title bar, not the manager's frame parts.
TEST_F(UnderOpenbox, HeldKeysAreNamedAndTheOthersCaptureTheApplicationWindow) {
    // The kzint binary is expected beside the test binary.
    const std::string program = (fs::path(platform::ProgramPath()).parent_path() / "kzint").string();
    ChildProcess tray(program, {});
    EXPECT_TRUE(WaitUntil([&] { return kzsvc::test::TrayIconsOf(tray.Pid()).size() == 1; }, 20s)) << "no tray icon";
    std::optional<kzsvc::test::XWindow> notice;
    // The tray instance shows a viewable window named "Glass pane" to report the keys Openbox
    // holds. The loop keeps the last match it finds.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& window : kzsvc::test::WindowsOf(tray.Pid()))
                if (window.name == "Glass pane" && window.viewable) notice = window;
            return notice.has_value();
        },
        10s))
        << "no word about the held keys";

    const xcb_window_t application = ManagedWindow();
    // --sync makes xdotool wait until the window really is active before the key press goes out.
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", std::to_string(application)}));
    ASSERT_TRUE(Xdotool({"key", "ctrl+alt+Print"}));
    ASSERT_TRUE(WaitUntil([&] { return FilesIn(Shots()).size() == 1; }, 10s));
    const fs::path shot = FilesIn(Shots())[0];
    // rfind(prefix, 0) == 0 is a starts-with test on the file name.
    EXPECT_EQ(shot.filename().string().rfind("Ctrl+Alt+PrnSc-", 0), 0u) << shot;
    // The file can appear before it is fully written. This waits until it loads, and the result is
    // ignored because the size check below reports any failure.
    WaitUntil([&] { return !QImage(QString::fromStdString(shot.string())).isNull(); }, 5s);
    const Rect frame = display_.RectOf(display_.FrameOf(application));
    const Rect client = display_.RectOf(application);
    // The frame is taller than the client by the title bar. An image of the frame's size therefore
    // shows the capture took the frame, not the client alone.
    EXPECT_GT(frame.height, client.height) << "the frame holds a title bar";
    EXPECT_EQ(QImage(QString::fromStdString(shot.string())).size(), QSize(frame.width, frame.height));
    EXPECT_TRUE(tray.Running());
}

// Openbox holds Print once its key bindings are in place: a grab of our own
// is refused then (the probe's connection, and any grab it got, end with it).
bool PrintHeldByAnotherClient() {
    // A fresh connection tries to grab Print with no modifiers. A grab another client already
    // holds comes back as an error event (response_type 0) with code XCB_ACCESS. Any other
    // outcome, including a failed grab call, returns false.
    kzlib_test::XScene probe;
    if (!kzint_test::GrabPrintKey(probe, 0)) return false;
    bool refused = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(probe.connection())) {
        refused |= event->response_type == 0 && reinterpret_cast<xcb_generic_error_t*>(event)->error_code == XCB_ACCESS;
        std::free(event);
    }
    return refused;
}

// Only the first occurrence is replaced. When the text is missing, a failure is recorded and the
// text is returned unchanged, so the test goes on and reports further.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// The stock configuration with Print and Alt+Print bound to the capture
// actions as the README shows: the keys capture although the program can't
// grab them, whether a tray instance runs or not.
TEST_F(UnderOpenbox, PrintKeysBoundToCaptureActionsCapture) {
    const std::string program = (fs::path(platform::ProgramPath()).parent_path() / "kzint").string();
    std::ifstream stock(kStockConfig);
    // The istreambuf_iterator pair reads the whole stock file into one string.
    std::string config((std::istreambuf_iterator<char>(stock)), {});
    config = Replaced(config, "<command>scrot -s</command>", "<command>" + program + " /capture window</command>");
    config = Replaced(config, "<command>scrot</command>", "<command>" + program + " /capture screen</command>");
    const std::string configFile = scratch_.file("rc.xml");
    std::ofstream(configFile) << config;
    // The first Openbox must end before the new one takes over as window manager on the same
    // display.
    openbox_.reset();
    // The ended manager's mark stays on the root window: without it, the new one is seen starting.
    xcb_delete_property(display_.Get(), display_.Root(), display_.Atom("_NET_SUPPORTING_WM_CHECK"));
    xcb_flush(display_.Get());
    openbox_ = StartOpenbox(display_, configFile);
    // Polled until Openbox's new bindings make our grab fail, so the key presses below cannot
    // arrive before Openbox binds Print.
    ASSERT_TRUE(WaitUntil(PrintHeldByAnotherClient, 10s)) << "openbox did not bind Print";

    // No tray instance: the program writes the screen itself.
    ASSERT_TRUE(Xdotool({"key", "Print"}));
    // Openbox runs the program with /capture screen. The single file it writes is expected to be
    // 1024 by 768.
    ASSERT_TRUE(WaitUntil([&] { return FilesIn(Shots()).size() == 1; }, 10s));
    const fs::path screen = FilesIn(Shots())[0];
    EXPECT_EQ(screen.filename().string().rfind("Screen-", 0), 0u) << screen;
    EXPECT_TRUE(
        WaitUntil([&] { return QImage(QString::fromStdString(screen.string())).size() == QSize(1024, 768); }, 5s));

    // A tray instance takes the active window, with its title bar.
    ChildProcess tray(program, {});
    ASSERT_TRUE(WaitUntil([&] { return kzsvc::test::TrayIconsOf(tray.Pid()).size() == 1; }, 20s)) << "no tray icon";
    const xcb_window_t application = ManagedWindow();
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", std::to_string(application)}));
    ASSERT_TRUE(Xdotool({"key", "alt+Print"}));
    ASSERT_TRUE(WaitUntil([&] { return FilesIn(Shots()).size() == 2; }, 10s));
    // Two files now exist; the window capture is whichever one is not the earlier screen file.
    fs::path window;
    for (const fs::path& file : FilesIn(Shots()))
        if (file != screen) window = file;
    EXPECT_EQ(window.filename().string().rfind("Window-", 0), 0u) << window;
    const Rect frame = display_.RectOf(display_.FrameOf(application));
    EXPECT_TRUE(WaitUntil(
        [&] { return QImage(QString::fromStdString(window.string())).size() == QSize(frame.width, frame.height); },
        5s));
    EXPECT_TRUE(tray.Running());
}

using kzint_test::Drive;
using kzint_test::Pump;

// Dragging the finder onto the title bar picks the application's window;
// the status shows, and Save captures, that window with its title bar.
TEST_F(UnderOpenbox, TheFinderOverATitleBarPicksTheApplicationWindowWithItsTitleBar) {
    // The module's user interface must be set up before the finder dialog can be created.
    kzint::CKZIntModule module;
    ASSERT_TRUE(module.InitUserInterface());
    const xcb_window_t application = ManagedWindow();
    kzint::CFinderDlg finder;
    ASSERT_TRUE(finder.Create());
    finder.Dialog()->show();
    // Pump waits while it keeps Qt's events flowing, which the dialog needs in order to be mapped
    // and then framed by Openbox.
    ASSERT_TRUE(Pump([&] { return display_.Managed(xcb_window_t(finder.Dialog()->winId())); }, 10s));
    // Apart, so that the dialog covers no part of the window.
    ASSERT_TRUE(Drive({"windowmove", "--sync", std::to_string(xcb_window_t(finder.Dialog()->winId())), "20", "20"}));
    ASSERT_TRUE(Drive({"windowmove", "--sync", std::to_string(application), "620", "400"}));
    // A predicate that never holds just runs the event loop for 300 ms, so the moves and the
    // redraws they cause are processed.
    Pump([] { return false; }, 300ms);

    QWidget* tool = cmlib::ui::FindControl(finder.Dialog(), kzint::ids::kFinderTool);
    const Rect toolRect = display_.RectOf(xcb_window_t(finder.Dialog()->winId()));
    // The tool's centre in root coordinates is the dialog client's screen origin plus the centre's
    // offset inside the dialog.
    const QPoint toolAt = QPoint(toolRect.left, toolRect.top) + tool->mapTo(finder.Dialog(), tool->rect().center());
    const Rect frame = display_.RectOf(display_.FrameOf(application));
    const Rect client = display_.RectOf(application);
    ASSERT_GT(client.top, frame.top) << "no title bar above the window";
    const std::string overTitle =
        std::to_string(frame.left + frame.width / 2) + " " + std::to_string(frame.top + (client.top - frame.top) / 2);

    // Pressing button 1 on the finder tool starts the drag that IsDragging reports.
    ASSERT_TRUE(Drive({"mousemove", std::to_string(toolAt.x()), std::to_string(toolAt.y()), "mousedown", "1"}));
    ASSERT_TRUE(finder.IsDragging());
    // overTitle holds "x y"; it is split at the space into xdotool's two arguments.
    ASSERT_TRUE(
        Drive({"mousemove", overTitle.substr(0, overTitle.find(' ')), overTitle.substr(overTitle.find(' ') + 1)}));
    ASSERT_TRUE(Drive({"mouseup", "1"}));
    // Dropped on the title bar, the finder is expected to report the application's client window,
    // not Openbox's frame.
    EXPECT_EQ(finder.Target(), application);
    const std::string status = finder.StatusControl()->text().toStdString();
    EXPECT_NE(status.find("Class Name: GpApp."), std::string::npos) << status;
    // The expected rectangle is the frame's, with right = left + width and bottom = top + height.
    // For example, a left of 620 and a width of 322 give a right of 942.
    const std::string rect = "RECT.left: " + std::to_string(frame.left) +
                             ".<br>RECT.top: " + std::to_string(frame.top) +
                             ".<br>RECT.right: " + std::to_string(frame.left + frame.width) +
                             ".<br>RECT.bottom: " + std::to_string(frame.top + frame.height) + ".";
    EXPECT_NE(status.find(rect), std::string::npos) << status;

    // Switches the save mode to writing a file, so Save puts its image into the shots folder.
    qobject_cast<QComboBox*>(cmlib::ui::FindControl(finder.Dialog(), kzint::ids::kSaveModeList))
        ->setCurrentIndex(kzint::CFinderDlg::kSaveFile);
    finder.Save();
    // Also requires the dialog to still be visible once the file appears, so saving does not close
    // the finder.
    ASSERT_TRUE(Pump([&] { return FilesIn(Shots()).size() == 1 && finder.Dialog()->isVisible(); }, 10s));
    const fs::path shot = FilesIn(Shots())[0];
    EXPECT_EQ(QImage(QString::fromStdString(shot.string())).size(), QSize(frame.width, frame.height));
}

} // namespace

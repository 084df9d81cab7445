#include "cmlib/ui/application_module.h"
#include "platform/process.h"
#include "x11/connection.h"

#include <QApplication>
#include <QGuiApplication>

#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace cmlib::ui {

namespace {

void EnsureRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return;
    std::string folder = platform::TempFolder() + "glasspane-runtime-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    // Only a folder of our own that nobody else can enter will do.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

void ChoosePlatform() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    bool wantsXcb = !chosen || !*chosen || std::string(chosen) == "xcb";
    // Qt aborts when the display can't be opened; check before it tries.
    if (wantsXcb && !DisplayReachable()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Qt keeps references to these for the application's life; the program's
// own name becomes the windows' class.
int argumentCount = 1;
char platformSwitch[] = "-platform";
char offscreenPlatform[] = "offscreen";
char* arguments[] = {program_invocation_short_name, platformSwitch, offscreenPlatform, nullptr};

} // namespace

bool DisplayReachable(std::chrono::milliseconds wait) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const auto connection = glasspane::x11::Connection::Open(std::chrono::steady_clock::now() + wait);
    return connection && connection->Ok();
}

std::string WaylandWithoutXText() {
    const std::optional<std::string> wayland = platform::WaylandDisplay();
    if (!wayland || DisplayReachable()) return {};
    return "this Wayland session (" + *wayland +
           ") has no X display for Glasspane to capture and show windows on: start its XWayland and set DISPLAY, "
           "or log in to an X11 session";
}

ApplicationModule::ApplicationModule(Platform platform) {
    if (QApplication::instance()) return;
    EnsureRuntimeFolder();
    // The switch, not the environment, which programs started later would inherit.
    // Qt takes the switch out of the arguments it was given: set again each time.
    const bool offscreen = platform == Platform::Offscreen;
    argumentCount = offscreen ? 3 : 1;
    arguments[1] = offscreen ? platformSwitch : nullptr;
    arguments[2] = offscreen ? offscreenPlatform : nullptr;
    if (!offscreen) ChoosePlatform();
    owned_ = std::make_unique<QApplication>(argumentCount, arguments);
    QApplication::setQuitOnLastWindowClosed(false);
}

ApplicationModule::~ApplicationModule() {
    // Qt 6.4's Wayland client at times deadlocks tearing down its connection
    // (an event thread left waiting in wl_display_read_events for a reader
    // that already quit), so a program never ends. The process ends with the
    // application or starts the next one on it, and the compositor drops the
    // connection when it closes, so nothing is lost by leaving it be.
    if (owned_ && QGuiApplication::platformName() == QLatin1String("wayland")) static_cast<void>(owned_.release());
}

QApplication& ApplicationModule::App() const { return *static_cast<QApplication*>(QApplication::instance()); }

bool ApplicationModule::HasDisplay() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

} // namespace cmlib::ui

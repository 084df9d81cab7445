#pragma once
#include <chrono>
#include <memory>
#include <string>

class QApplication;

namespace cmlib::ui {

// The program's QApplication for as long as this object lives (on Qt's
// Wayland platform until the process ends); when one exists already, it is
// used and left alone. Without a reachable X display the
// offscreen platform is chosen, so that programs that only need the event loop
// still run; XDG_RUNTIME_DIR is set to a private folder when it is missing.
class ApplicationModule {
public:
    enum class Platform { Chosen, Offscreen };
    // Offscreen: no display even when one is there (a program whose display
    // may go away, which would end it, while it must run on).
    explicit ApplicationModule(Platform platform = Platform::Chosen);
    ~ApplicationModule();
    ApplicationModule(const ApplicationModule&) = delete;
    ApplicationModule& operator=(const ApplicationModule&) = delete;

    QApplication& App() const;
    // False when running on the offscreen platform (no display, no tray).
    static bool HasDisplay();

private:
    std::unique_ptr<QApplication> owned_;
};

// Whether $DISPLAY names an X display that accepts a connection and answers
// it within `wait` (a stopped or wedged server accepts and never answers).
bool DisplayReachable(std::chrono::milliseconds wait = std::chrono::seconds(5));

// In a Wayland session without an X display ($WAYLAND_DISPLAY set, $DISPLAY
// unset or unreachable) what to tell the user instead of capturing a black
// screen or ending silently; empty elsewhere.
std::string WaylandWithoutXText();

} // namespace cmlib::ui

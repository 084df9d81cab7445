#pragma once
// Tells when the X screen changed, through the DAMAGE extension on the root
// window, so that a still screen costs neither captures nor encodes.
#include <chrono>
#include <memory>

namespace glasspane::x11 {
class Connection;
} // namespace glasspane::x11

namespace kzsvc {

class screen_damage {
public:
    // Connects to the display in $DISPLAY and asks for its changes, waiting
    // on the server no later than the deadline. Lost() when there is no
    // display (none, gone, or not answering); Available() is false as well
    // when it lacks DAMAGE (a Wayland session without X).
    explicit screen_damage(std::chrono::steady_clock::time_point deadline);
    ~screen_damage();
    screen_damage(const screen_damage&) = delete;
    screen_damage& operator=(const screen_damage&) = delete;

    bool Available() const noexcept { return damage_ != 0 && !Lost(); }
    // No connection, or it broke: another one is needed.
    bool Lost() const noexcept;
    // Readable when a change may have been reported.
    int Descriptor() const noexcept;
    // Reads what arrived; true when the screen changed since the last Rearm.
    bool TakeChanges();
    // Forgets the changes seen so far: called right before a capture, so a
    // change made during it is reported again.
    void Rearm();

private:
    std::shared_ptr<glasspane::x11::Connection> connection_;
    unsigned damage_ = 0;
    unsigned notifyEvent_ = 0;
    bool changed_ = false;
};

} // namespace kzsvc

#pragma once
// Tells when the X screen changed, through the DAMAGE extension on the root
// window, so that a still screen costs neither captures nor encodes.
#include <memory>

struct xcb_connection_t;

namespace kzsvc {

class screen_damage {
public:
    // Connects to the display in $DISPLAY; Available() is false when there
    // is none or it lacks DAMAGE (a Wayland session without X).
    screen_damage();
    ~screen_damage();
    screen_damage(const screen_damage&) = delete;
    screen_damage& operator=(const screen_damage&) = delete;

    bool Available() const noexcept { return damage_ != 0 && !Broken(); }
    // Readable when a change may have been reported.
    int Descriptor() const noexcept;
    // Reads what arrived; true when the screen changed since the last Rearm.
    bool TakeChanges();
    // Forgets the changes seen so far: called right before a capture, so a
    // change made during it is reported again.
    void Rearm();

private:
    bool Broken() const noexcept;

    struct connection_close {
        void operator()(xcb_connection_t* c) const noexcept;
    };
    std::unique_ptr<xcb_connection_t, connection_close> connection_;
    unsigned damage_ = 0;
    unsigned notifyEvent_ = 0;
    bool changed_ = false;
};

} // namespace kzsvc

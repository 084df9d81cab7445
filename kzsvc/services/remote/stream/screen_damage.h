#pragma once
// Tells when the X screen changed, through the DAMAGE extension on the root
// window, so that a still screen costs neither captures nor encodes.
#include "kzsvc/services/remote/stream/screen_changes.h"

#include <chrono>
#include <memory>

namespace glasspane::x11 {
class Connection;
} // namespace glasspane::x11

namespace kzsvc {

class screen_damage final : public screen_changes {
public:
    // Connects to the display in $DISPLAY and asks for its changes, waiting
    // on the server no later than the deadline. Lost() when there is no
    // display (none, gone, or not answering); Available() is false as well
    // when it lacks DAMAGE (a Wayland session without X).
    explicit screen_damage(std::chrono::steady_clock::time_point deadline);
    ~screen_damage() override;
    screen_damage(const screen_damage&) = delete;
    screen_damage& operator=(const screen_damage&) = delete;

    bool Available() const noexcept override { return damage_ != 0 && !Lost(); }
    bool Lost() const noexcept override;
    int Descriptor() const noexcept override;
    bool TakeChanges() override;
    // Captures the screen through kzlib, forgetting the changes seen so far.
    bool Capture(glasspane::image::Picture& picture, glasspane::image::Workspace& workspace) override;
    std::string Way() const override;

private:
    // Forgets the changes seen so far: called right before a capture, so a
    // change made during it is reported again.
    void Rearm();

    std::shared_ptr<glasspane::x11::Connection> connection_;
    unsigned damage_ = 0;
    unsigned notifyEvent_ = 0;
    bool changed_ = false;
};

} // namespace kzsvc

#pragma once
// Tells when a Wayland desktop changed through the compositor's screen-copy
// damage (kzlib's screen watch, a connection of its own): the compositor
// copies an output only once it changed, and that copy is the frame's
// picture, so a still desktop costs nothing and a change one copy.
#include "kzsvc/services/remote/stream/screen_changes.h"

#include <string>

struct kz_screen_watch;

namespace kzsvc {

class output_damage final : public screen_changes {
public:
    // Connects to the compositor in $WAYLAND_DISPLAY, waiting for it no
    // longer than the capture time-out. Lost() when there is none or it does
    // not answer; Available() is false as well when it cannot report damage
    // (no screen-copy of version 2); Problem() says why.
    output_damage();
    ~output_damage() override;
    output_damage(const output_damage&) = delete;
    output_damage& operator=(const output_damage&) = delete;

    bool Available() const noexcept override { return watch_ != nullptr && !lost_; }
    bool Lost() const noexcept override { return lost_; }
    int Descriptor() const noexcept override;
    // The watch checks now and then that the compositor still answers.
    int LongestWaitMs() const noexcept override { return 1000; }
    bool TakeChanges() override;
    // The newest copies, composed; the next change of each output is asked for.
    bool Capture(glasspane::image::Picture& picture, glasspane::image::Workspace& workspace) override;
    std::string Way() const override;

private:
    kz_screen_watch* watch_ = nullptr;
    bool lost_ = false;
    std::string problem_;
};

} // namespace kzsvc

// Watches the whole desktop of a Wayland compositor through the screen-copy
// protocol's damage (version 2 or later): each output's next picture is asked
// for with copy_with_damage, which the compositor answers only once the
// output has changed, so a still screen costs nothing. The pictures that
// arrive are the ones handed out, composed as a capture composes them.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "kzlib/destination.h"

namespace kzlib {

class WaylandSession;

class ScreenWatch final {
public:
    // A connection of its own to the compositor at $WAYLAND_DISPLAY; nullptr
    // (errno, failure reason) when there is none, it does not answer within
    // `timeout`, or it offers no screen-copy with damage (ENOTSUP).
    static std::unique_ptr<ScreenWatch> open(std::chrono::milliseconds timeout);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Readable when the compositor has said something.
    int descriptor() const;
    // Handles what the compositor sent, without waiting, and checks that it
    // still answers (each check may wait up to the time-out given to open):
    // 1 when a picture newer than the last one saved is waiting, 0 when not,
    // -1 (errno, failure reason) when the connection broke or the compositor
    // stopped answering. To be called at least once a second.
    int dispatch();
    // Writes the desktop from the newest pictures and asks for each output's
    // next change. False (errno, failure reason) when no picture is complete.
    bool save(const Destination& to);

private:
    struct Watched;
    ScreenWatch(std::unique_ptr<WaylandSession> session, std::chrono::milliseconds timeout);
    void followOutputs();
    void ask(Watched& watched);
    bool takeCopies();
    bool checkAnswering();

    std::unique_ptr<WaylandSession> session_;
    std::chrono::milliseconds timeout_;
    std::vector<std::unique_ptr<Watched>> watched_;
    bool layoutChanged_ = false;
    struct Ping;
    std::unique_ptr<Ping> ping_;
    std::vector<uint32_t> canvas_;
    std::vector<uint8_t> staging_;
};

} // namespace kzlib

// One output's picture asked of the compositor through the screen-copy
// protocol, copied into a buffer of ours in the first format we can read.
#pragma once

#include <string>

#include "kzlib/desktop_composer.h"

struct wl_shm;
struct zwlr_screencopy_frame_v1;

namespace kzlib {

class ShmBuffer;
class WaylandSession;
struct WaylandOutput;

class OutputCopy final {
public:
    // Asks for the output's next picture into `into` (made to fit the
    // compositor's offer). withDamage: the compositor copies only once the
    // output has changed since this connection's last copy of it (screen-copy
    // version 2 or later), and the first time at once.
    OutputCopy(WaylandSession& session, const WaylandOutput& output, ShmBuffer& into, bool withDamage);
    ~OutputCopy();
    OutputCopy(const OutputCopy&) = delete;
    OutputCopy& operator=(const OutputCopy&) = delete;

    bool finished() const { return finished_; }
    bool failed() const { return failed_; }
    const std::string& problem() const { return problem_; }

private:
    void start();
    friend struct FrameEvents;

    ShmBuffer& into_;
    wl_shm* shm_;
    zwlr_screencopy_frame_v1* frame_ = nullptr;
    bool withDamage_;
    bool waitForBufferDone_;
    bool offered_ = false;
    uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
    bool yInverted_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::string problem_;
};

// A copied picture of the output where the layout shows it.
OutputPicture placedPicture(const ShmBuffer& pixels, const WaylandOutput& shown);

} // namespace kzlib

/*
 * Copies one Wayland output through wlr-screencopy into a shared-memory buffer. The constructor
 * asks for the frame. The frame's events reach FrameEvents, which takes the first readable buffer
 * offer and calls start() either at that offer or, on versions that send buffer_done, once all
 * offers are in. start() reuses or makes the buffer and asks for the copy, with damage when
 * requested. The ready and failed events then set finished_, and problem_ names the failure.
 * placedPicture pairs the copied pixels with the output's transform and its place in the layout.
 */
#include "kzlib/output_copy.h"

#include "kzlib/capture_failure.h"
#include "kzlib/protocols/wlr-screencopy-unstable-v1-client-protocol.h"
#include "kzlib/wayland_session.h"
#include "kzlib/wayland_shm_buffer.h"

namespace kzlib {

struct FrameEvents {
    // `data` is the OutputCopy the constructor registered as the listener's data.
    static OutputCopy& of(void* data) { return *static_cast<OutputCopy*>(data); }

    static void buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                       uint32_t stride) {
        OutputCopy& copy = of(data);
        // Of several offers, the first one we can read.
        if (copy.offered_ || !composable(format)) return;
        copy.offered_ = true;
        copy.format_ = format;
        copy.width_ = width;
        copy.height_ = height;
        copy.stride_ = stride;
        // Versions without buffer_done never say the offers are complete, so the copy starts at
        // the first usable offer.
        if (!copy.waitForBufferDone_) copy.start();
    }
    static void flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        // The flag is held back until ready, when it goes to the buffer together with the finished
        // picture.
        of(data).yInverted_ = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }
    static void ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        OutputCopy& copy = of(data);
        copy.into_.yInverted = copy.yInverted_;
        copy.finished_ = true;
    }
    static void failed(void* data, zwlr_screencopy_frame_v1*) {
        OutputCopy& copy = of(data);
        copy.failed_ = copy.finished_ = true;
        copy.problem_ = "the compositor refused to copy the output";
    }
    // The whole output is copied each time: where it changed does not matter.
    static void damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    // Dmabuf offers are ignored: only shared-memory offers, through buffer(), can start a copy.
    static void dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
    static void bufferDone(void* data, zwlr_screencopy_frame_v1*) {
        OutputCopy& copy = of(data);
        // A frame the compositor has already failed is not started.
        if (copy.finished_) return;
        if (!copy.offered_) {
            copy.failed_ = copy.finished_ = true;
            copy.problem_ = "the compositor offers no picture format that can be read";
            return;
        }
        copy.start();
    }
    static constexpr zwlr_screencopy_frame_v1_listener listener{buffer, flags,  ready,     failed,
                                                                damage, dmabuf, bufferDone};
};

OutputCopy::OutputCopy(WaylandSession& session, const WaylandOutput& output, ShmBuffer& into, bool withDamage)
    : into_(into),
      shm_(session.shm()),
      withDamage_(withDamage),
      waitForBufferDone_(session.screencopyVersion() >= ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION) {
    // The 0 leaves the cursor out of the copy.
    frame_ = zwlr_screencopy_manager_v1_capture_output(session.screencopy(), 0, output.output);
    zwlr_screencopy_frame_v1_add_listener(frame_, &FrameEvents::listener, this);
}

OutputCopy::~OutputCopy() { zwlr_screencopy_frame_v1_destroy(frame_); }

void OutputCopy::start() {
    // A buffer matching the offered format, size and stride is reused; only a mismatch makes a new
    // one, and a failure to make it becomes problem_.
    if (!into_.fits(format_, width_, height_, stride_) && !into_.make(shm_, format_, width_, height_, stride_)) {
        problem_ = failureReason();
        failed_ = finished_ = true;
        return;
    }
    if (withDamage_)
        zwlr_screencopy_frame_v1_copy_with_damage(frame_, into_.buffer());
    else
        zwlr_screencopy_frame_v1_copy(frame_, into_.buffer());
}

OutputPicture placedPicture(const ShmBuffer& pixels, const WaylandOutput& shown) {
    // The y-inversion comes from the buffer as ready set it, and the position and size come from
    // the output's place in the layout.
    return {pixels.view(), pixels.format(), shown.transform, pixels.yInverted,
            shown.x(),     shown.y(),       shown.width(),   shown.height()};
}

} // namespace kzlib

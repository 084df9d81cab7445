/*
 * Keeps the newest complete picture of each Wayland output through screen-copy with damage, and
 * writes the whole desktop when something has changed since the last save. The caller runs
 * dispatch whenever the connection's descriptor is readable. dispatch matches the watched list to
 * the session's outputs, asks for copies, handles arrived events, collects finished copies and
 * checks that the compositor still answers. It returns 1 once every output has a picture and
 * something is unsaved. save writes the desktop and then asks again for every output's next
 * change.
 */
#include "kzlib/screen_watch.h"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cerrno>

#include "kzlib/capture_failure.h"
#include "kzlib/guard.h"
#include "kzlib/kzlib.h"
#include "kzlib/output_copy.h"
#include "kzlib/protocols/wlr-screencopy-unstable-v1-client-protocol.h"
#include "kzlib/screen_source.h"
#include "kzlib/wayland_session.h"
#include "kzlib/wayland_shm_buffer.h"

namespace kzlib {
namespace {

using Clock = std::chrono::steady_clock;

// A copy the compositor refused (an output changing its mode) is asked again
// after this pause, so that a compositor refusing every one costs little.
constexpr auto kRefusedCopyPause = std::chrono::milliseconds(250);
// How often a still compositor is asked whether it still answers.
constexpr auto kAnswerCheckInterval = std::chrono::seconds(2);

// Where an output was shown when the desktop was last saved; a difference means the layout changed
// without new pixels.
struct Placement {
    int32_t x = 0, y = 0, width = 0, height = 0, transform = 0;
    bool operator==(const Placement&) const = default;
};

Placement placementOf(const WaylandOutput& output) {
    return {output.x(), output.y(), output.width(), output.height(), output.transform};
}

} // namespace

// Per output: at most one copy in flight, into the buffer that is not newest, so a failed or
// unfinished copy never spoils the last whole picture.
struct ScreenWatch::Watched {
    uint32_t global = 0;
    // Two buffers: the compositor copies into one while the other holds the
    // newest whole picture.
    ShmBuffer buffers[2];
    int newest = -1; // the buffer with the newest whole picture, none yet
    std::unique_ptr<OutputCopy> copy;
    int copyInto = 0;
    bool wanted = true; // its next change is to be asked for
    // Set when a copy succeeds and cleared by save, so each changed picture leads to one save.
    bool unsaved = false;
    // After a refused copy, no new copy is asked for before this time.
    Clock::time_point askAgain{};
    Placement saved; // where the last saved desktop showed it
};

// A wl_display_sync in flight: its answer shows that the compositor still answers.
struct ScreenWatch::Ping {
    wl_callback* callback = nullptr;
    bool answered = false;
    Clock::time_point sent{};
    Clock::time_point next{};

    ~Ping() { end(); }
    void end() {
        if (callback) wl_callback_destroy(callback);
        callback = nullptr;
    }
};

// Needs screen-copy at the version that has copy with damage, plus shm. The first dispatch starts
// the copies; if it fails, no watch is returned.
std::unique_ptr<ScreenWatch> ScreenWatch::open(std::chrono::milliseconds timeout) {
    std::unique_ptr<WaylandSession> session = WaylandSession::connect(timeout);
    if (!session) return nullptr;
    if (!session->screencopy() || !session->shm() ||
        session->screencopyVersion() < ZWLR_SCREENCOPY_FRAME_V1_COPY_WITH_DAMAGE_SINCE_VERSION) {
        fail(ENOTSUP, "the Wayland compositor offers no screen-copy with damage (version 2 or later)");
        return nullptr;
    }
    std::unique_ptr<ScreenWatch> watch(new ScreenWatch(std::move(session), timeout));
    if (watch->dispatch() < 0) return nullptr;
    return watch;
}

ScreenWatch::ScreenWatch(std::unique_ptr<WaylandSession> session, std::chrono::milliseconds timeout)
    : session_(std::move(session)), timeout_(timeout), ping_(std::make_unique<Ping>()) {}

// The frames and the ping go before the connection they belong to.
ScreenWatch::~ScreenWatch() {
    watched_.clear();
    ping_.reset();
}

int ScreenWatch::descriptor() const { return session_->descriptor(); }

// Drops entries for outputs that are gone and adds entries for new ones; either change marks the
// layout as changed. It then asks for a copy for each entry that is still wanted.
void ScreenWatch::followOutputs() {
    const auto& outputs = session_->outputs();
    const auto gone = std::remove_if(watched_.begin(), watched_.end(), [&](const auto& w) {
        return std::none_of(outputs.begin(), outputs.end(), [&](const auto& o) { return o->global == w->global; });
    });
    if (gone != watched_.end()) layoutChanged_ = true;
    watched_.erase(gone, watched_.end());
    for (const auto& output : outputs) {
        const auto known =
            std::find_if(watched_.begin(), watched_.end(), [&](const auto& w) { return w->global == output->global; });
        Watched* watched = known != watched_.end() ? known->get() : nullptr;
        if (!watched) {
            watched_.push_back(std::make_unique<Watched>());
            watched = watched_.back().get();
            watched->global = output->global;
        } else if (watched->newest >= 0 && placementOf(*output) != watched->saved) {
            // Moved, turned or scaled without a change of its pixels.
            layoutChanged_ = true;
        }
        if (watched->wanted) ask(*watched);
    }
}

// Asks nothing while a copy is in flight or during the pause after a refusal. The target is buffer
// 1 when newest is 0, otherwise buffer 0, which also covers newest −1.
void ScreenWatch::ask(Watched& watched) {
    if (watched.copy || Clock::now() < watched.askAgain) return;
    const auto& outputs = session_->outputs();
    const auto output =
        std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o->global == watched.global; });
    if (output == outputs.end()) return;
    watched.copyInto = watched.newest == 0 ? 1 : 0;
    watched.copy = std::make_unique<OutputCopy>(*session_, **output, watched.buffers[watched.copyInto], true);
    // wanted stays false until save has used the picture or the copy has failed, so a changing
    // output is not copied faster than it is saved.
    watched.wanted = false;
}

// A failed copy is wanted again after kRefusedCopyPause. A successful one becomes newest and
// unsaved. Either way the copy is released, so ask can start another.
bool ScreenWatch::takeCopies() {
    bool fresh = false;
    for (const auto& watched : watched_) {
        if (!watched->copy || !watched->copy->finished()) continue;
        if (watched->copy->failed()) {
            watched->wanted = true;
            watched->askAgain = Clock::now() + kRefusedCopyPause;
        } else {
            watched->newest = watched->copyInto;
            watched->unsaved = fresh = true;
        }
        watched->copy.reset();
    }
    return fresh;
}

// Runs a cycle of pings. An answered sync is ended and the next is sent kAnswerCheckInterval
// later. A sync still unanswered after timeout_ is a failure. The listener gets the Ping itself,
// whose heap address stays fixed for the watch's life.
bool ScreenWatch::checkAnswering() {
    Ping& ping = *ping_;
    const auto now = Clock::now();
    if (ping.callback && ping.answered) {
        ping.end();
        ping.next = now + kAnswerCheckInterval;
    }
    if (ping.callback && now - ping.sent > timeout_) return fail(ETIMEDOUT, "the Wayland compositor stopped answering");
    if (!ping.callback && now >= ping.next) {
        ping.answered = false;
        ping.sent = now;
        ping.callback = wl_display_sync(session_->display());
        // A lambda without captures converts to the plain function pointer the listener needs.
        static constexpr wl_callback_listener listener{
            [](void* data, wl_callback*, uint32_t) { static_cast<Ping*>(data)->answered = true; }};
        wl_callback_add_listener(ping.callback, &listener, &ping);
    }
    return true;
}

// Checks the ping both before and after handling events: the first check may send a ping, and the
// second ends one whose answer just arrived. It returns −1 on failure, 1 when every watched output
// has a picture and something is unsaved, and 0 otherwise.
int ScreenWatch::dispatch() {
    followOutputs();
    if (!checkAnswering()) return -1;
    if (!session_->dispatchArrived()) return -1;
    takeCopies();
    if (!checkAnswering()) return -1;
    const bool complete = !watched_.empty() &&
                          std::all_of(watched_.begin(), watched_.end(), [](const auto& w) { return w->newest >= 0; });
    const bool unsaved =
        layoutChanged_ || std::any_of(watched_.begin(), watched_.end(), [](const auto& w) { return w->unsaved; });
    return complete && unsaved ? 1 : 0;
}

// Fails with EAGAIN if any output lacks a picture. It records each output's placement as saved,
// writes the desktop, then clears unsaved and asks for every output's next change even when the
// write failed. The flush sends those requests; a failed flush returns false even after a good
// write.
bool ScreenWatch::save(const Destination& to) {
    const auto& outputs = session_->outputs();
    std::vector<OutputPicture> pictures;
    for (const auto& watched : watched_) {
        const auto output =
            std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o->global == watched->global; });
        if (watched->newest < 0 || output == outputs.end())
            return fail(EAGAIN, "the Wayland compositor has not yet copied every output");
        pictures.push_back(placedPicture(watched->buffers[watched->newest], **output));
        watched->saved = placementOf(**output);
    }
    if (pictures.empty()) return fail(ENODEV, "the Wayland compositor shows no output");
    const bool written = writeDesktop(pictures, to, canvas_, staging_);
    layoutChanged_ = false;
    for (const auto& watched : watched_) {
        watched->unsaved = false;
        watched->wanted = true;
        ask(*watched);
    }
    if (!session_->flush()) return false;
    return written;
}

} // namespace kzlib

// The opaque handle given to C callers; it owns the watch.
struct kz_screen_watch {
    std::unique_ptr<kzlib::ScreenWatch> watch;
};

// Clears any earlier failure reason first, so a reason read after a null return belongs to this
// call.
extern "C" kz_screen_watch* kzOpenScreenWatch(void) {
    return kzlib::guarded(static_cast<kz_screen_watch*>(nullptr), [] {
        kzlib::clearFailure();
        auto watch = kzlib::ScreenWatch::open(kzlib::captureTimeout());
        return watch ? new kz_screen_watch{std::move(watch)} : nullptr;
    });
}

extern "C" void kzCloseScreenWatch(kz_screen_watch* watch) {
    kzlib::guarded(0, [&] {
        // Deleting a null handle does nothing.
        delete watch;
        return 0;
    });
}

// A null handle gives −1 instead of a descriptor.
extern "C" int kzScreenWatchDescriptor(const kz_screen_watch* watch) { return watch ? watch->watch->descriptor() : -1; }

extern "C" int kzScreenWatchDispatch(kz_screen_watch* watch) {
    return kzlib::guarded(-1, [&] {
        kzlib::clearFailure();
        if (!watch) {
            errno = EBADF;
            return -1;
        }
        return watch->watch->dispatch();
    });
}

extern "C" int kzScreenWatchSave(kz_screen_watch* watch, kz_reserve reserve, void* context) {
    return kzlib::guarded(0, [&] {
        kzlib::clearFailure();
        if (!watch || !reserve) {
            // A null watch reports EBADF, even when reserve is also null; a null reserve with a
            // valid watch reports EINVAL.
            errno = watch ? EINVAL : EBADF;
            return 0;
        }
        // The desktop is written to memory through the caller's reserve callback and context.
        return watch->watch->save(kzlib::Destination::memory(reserve, context)) ? 1 : 0;
    });
}

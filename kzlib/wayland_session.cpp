/*
 * Connects to the compositor at $WAYLAND_DISPLAY and keeps what a capture binds: wl_shm, the wlr
 * screen-copy manager, the xdg-output manager and one WaylandOutput for each wl_output. Registry
 * events reach addGlobal and removeGlobal through RegistryEvents, while output and xdg-output
 * events write straight into the WaylandOutput given to their listener, which its unique_ptr keeps
 * at one address even as the vector grows. All waiting goes through exchange (prepare a read,
 * flush, poll, dispatch); dispatchUntil repeats it until a condition holds or a deadline passes,
 * and roundtrip uses it with a sync callback. Failures set errno and a reason through fail.
 */
#include "kzlib/wayland_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kzlib/capture_failure.h"
#include "kzlib/protocols/wlr-screencopy-unstable-v1-client-protocol.h"
#include "kzlib/protocols/xdg-output-unstable-v1-client-protocol.h"

namespace kzlib {

// Odd wl_output_transform values are the quarter and three-quarter turns, flipped or not: a
// 1920x1080 mode at transform 1 is shown 1080 wide and 1920 high.
int32_t WaylandOutput::shownWidth() const { return transform % 2 ? modeHeight : modeWidth; }
int32_t WaylandOutput::shownHeight() const { return transform % 2 ? modeWidth : modeHeight; }

namespace {

std::string waylandDisplayName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name ? name : "";
}

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t transform) {
    auto& output = *static_cast<WaylandOutput*>(data);
    output.layoutX = x;
    output.layoutY = y;
    output.transform = transform;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    // Outputs announce every mode they support; only the current one sets the size.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto& output = *static_cast<WaylandOutput*>(data);
    output.modeWidth = width;
    output.modeHeight = height;
}
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, int32_t factor) {
    // Held at 1 or more so that width() and height() never divide by zero.
    static_cast<WaylandOutput*>(data)->scale = std::max(factor, 1);
}
void outputName(void* data, wl_output*, const char* name) { static_cast<WaylandOutput*>(data)->name = name; }
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputEvents{outputGeometry, outputMode, outputDone,
                                      outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto& output = *static_cast<WaylandOutput*>(data);
    output.logicalX = x;
    output.logicalY = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto& output = *static_cast<WaylandOutput*>(data);
    output.logicalWidth = width;
    output.logicalHeight = height;
    // Logical size counts only when both sides are positive; otherwise x(), y(), width() and
    // height() fall back to the wl_output place and the shown size divided by the scale.
    output.logicalKnown = width > 0 && height > 0;
}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
    auto& output = *static_cast<WaylandOutput*>(data);
    // A name from wl_output wins whichever event comes first, because outputName always overwrites
    // while this only fills an empty name.
    if (output.name.empty()) output.name = name;
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputEvents{xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

} // namespace

struct RegistryEvents {
    static void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
        static_cast<WaylandSession*>(data)->addGlobal(name, interface, version);
    }
    static void globalRemove(void* data, wl_registry*, uint32_t name) {
        static_cast<WaylandSession*>(data)->removeGlobal(name);
    }
    // Static storage, because libwayland keeps the listener pointer for as long as the registry
    // lives.
    static constexpr wl_registry_listener listener{global, globalRemove};
};

std::unique_ptr<WaylandSession> WaylandSession::connect(std::chrono::milliseconds timeout) {
    const std::string name = waylandDisplayName();
    if (name.empty()) {
        fail(ENXIO, "no Wayland compositor: WAYLAND_DISPLAY is not set");
        return nullptr;
    }
    // wl_display_connect(nullptr) reads WAYLAND_DISPLAY itself; name is kept for messages and for
    // usable().
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fail(ENXIO, "no Wayland compositor can be reached at " + name);
        return nullptr;
    }
    // Owned from here on, so each later return of nullptr disconnects through the destructor.
    std::unique_ptr<WaylandSession> session(new WaylandSession(display, name));
    session->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(session->registry_, &RegistryEvents::listener, session.get());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The globals first, then what the outputs say of themselves.
    if (!session->roundtrip(deadline) || !session->roundtrip(deadline)) return nullptr;
    return session;
}

WaylandSession::WaylandSession(wl_display* display, std::string name)
    : display_(display), name_(std::move(name)), owner_(getpid()) {}

WaylandSession::~WaylandSession() {
    // Disconnecting in a forked child would also tear down state the parent still uses over the
    // same socket.
    if (getpid() != owner_) {
        // A forked child shares the socket; only our descriptor goes.
        close(wl_display_get_fd(display_));
        return;
    }
    for (const auto& output : outputs_) {
        if (output->xdgOutput) zxdg_output_v1_destroy(output->xdgOutput);
        // Release, which exists from version 3, also tells the compositor; older outputs can only
        // be destroyed on the client side.
        if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output->output);
        else
            wl_output_destroy(output->output);
    }
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
    if (shm_) wl_shm_destroy(shm_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

bool WaylandSession::usable() const {
    // Also false when $WAYLAND_DISPLAY has changed since connecting or the compositor has reported
    // a protocol error.
    return getpid() == owner_ && name_ == waylandDisplayName() && wl_display_get_error(display_) == 0;
}

void WaylandSession::addGlobal(uint32_t global, const char* interface, uint32_t version) {
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, global, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        // The version is capped at 3: a compositor offering 5 is bound at 3, one offering 2 at 2.
        screencopyVersion_ = std::min(version, 3u);
        screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry_, global, &zwlr_screencopy_manager_v1_interface, screencopyVersion_));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry_, global, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        // Outputs announced before the manager get their xdg-output now; describeOutput skips any
        // that already have one.
        for (const auto& output : outputs_) describeOutput(*output);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<WaylandOutput>();
        output->global = global;
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry_, global, &wl_output_interface, std::min(version, 4u)));
        wl_output_add_listener(output->output, &outputEvents, output.get());
        describeOutput(*output);
        outputs_.push_back(std::move(output));
    }
}

void WaylandSession::describeOutput(WaylandOutput& output) {
    // Without a manager nothing happens yet; the manager's arrival calls this again for every
    // output.
    if (!xdgOutputs_ || output.xdgOutput) return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputEvents, &output);
}

void WaylandSession::removeGlobal(uint32_t global) {
    const auto gone =
        std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o->global == global; });
    // Only outputs are tracked for removal; other globals leaving are ignored.
    if (gone == outputs_.end()) return;
    if ((*gone)->xdgOutput) zxdg_output_v1_destroy((*gone)->xdgOutput);
    wl_output_destroy((*gone)->output);
    outputs_.erase(gone);
}

bool WaylandSession::broke() { return fail(EIO, "the connection to the Wayland compositor " + name_ + " broke"); }

bool WaylandSession::exchange(int timeoutMs) {
    // prepare_read refuses while events are queued; they are dispatched and the read prepared
    // again, as libwayland requires before reading.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return broke();
    // Requests go out first; a full socket waits with the reading.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return broke();
    }
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    // A timeout of 0 only checks whether data is already waiting.
    const int polled = poll(&ready, 1, timeoutMs);
    if (polled > 0) {
        if (wl_display_read_events(display_) < 0) return broke();
    } else {
        // A prepared read must be cancelled when nothing is read; an interrupted poll counts as no
        // data, not as a failure.
        wl_display_cancel_read(display_);
        if (polled < 0 && errno != EINTR) return fail(EIO, "waiting for the Wayland compositor failed");
    }
    if (wl_display_dispatch_pending(display_) < 0) return broke();
    // What the events' handlers asked goes out now, not with the next call.
    return flush();
}

bool WaylandSession::dispatchUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        // Once the deadline has passed, one exchange without waiting still takes in what arrived,
        // so a condition met just in time succeeds.
        if (now >= deadline) {
            // What arrived meanwhile still counts.
            if (!exchange(0)) return false;
            if (done()) break;
            return fail(ETIMEDOUT, "the Wayland compositor " + name_ + " did not answer in time");
        }
        // Rounded up: a wait never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // Each wait lasts at most a second: 3.2 s left waits 1000 ms and loops, 250.3 ms left
        // waits 251.
        if (!exchange(static_cast<int>(std::min<long long>(left.count(), 1000)))) return false;
    }
    return true;
}

bool WaylandSession::dispatchArrived() { return exchange(0); }

// True when everything went out or the socket was only full; any other error goes through broke().
bool WaylandSession::flush() { return wl_display_flush(display_) >= 0 || errno == EAGAIN || broke(); }

int WaylandSession::descriptor() const { return wl_display_get_fd(display_); }

bool WaylandSession::roundtrip(std::chrono::steady_clock::time_point deadline) {
    bool answered = false;
    // The compositor answers the sync only after handling every earlier request, so answered means
    // all of them are done.
    wl_callback* callback = wl_display_sync(display_);
    static constexpr wl_callback_listener listener{
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &answered);
    const bool ok = dispatchUntil([&] { return answered; }, deadline);
    // Destroyed whether answered or not: answered lives on this stack frame, and an answer
    // arriving later must not reach it.
    wl_callback_destroy(callback);
    return ok;
}

} // namespace kzlib

// A connection to the Wayland compositor with what a screen capture needs:
// shared memory, the screen-copy manager and the outputs with their names,
// modes, transforms and places in the layout. Every wait on the compositor
// ends at a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_output;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace kzlib {

struct WaylandOutput {
    uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;
    int32_t modeWidth = 0; // of the current mode, in pixels before the transform
    int32_t modeHeight = 0;
    int32_t transform = 0; // wl_output_transform
    int32_t scale = 1;
    int32_t layoutX = 0; // wl_output's place; the logical one below when known
    int32_t layoutY = 0;
    bool logicalKnown = false;
    int32_t logicalX = 0;
    int32_t logicalY = 0;
    int32_t logicalWidth = 0;
    int32_t logicalHeight = 0;

    // The mode's size as the output shows it (turned by a quarter or not).
    int32_t shownWidth() const;
    int32_t shownHeight() const;
    // Its rectangle in the compositor's layout.
    int32_t x() const { return logicalKnown ? logicalX : layoutX; }
    int32_t y() const { return logicalKnown ? logicalY : layoutY; }
    int32_t width() const { return logicalKnown ? logicalWidth : shownWidth() / scale; }
    int32_t height() const { return logicalKnown ? logicalHeight : shownHeight() / scale; }
};

class WaylandSession final {
public:
    // nullptr, with errno and the thread's failure reason set, when there is
    // no compositor at $WAYLAND_DISPLAY.
    static std::unique_ptr<WaylandSession> connect(std::chrono::milliseconds timeout);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Same $WAYLAND_DISPLAY, same process, connection intact.
    bool usable() const;

    wl_display* display() const { return display_; }
    wl_shm* shm() const { return shm_; }
    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    uint32_t screencopyVersion() const { return screencopyVersion_; }
    const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return outputs_; }

    // Dispatches events until `done` holds; false (errno, failure reason)
    // when the deadline passes first or the connection breaks.
    bool dispatchUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
    // Waits until the compositor has answered everything asked so far.
    bool roundtrip(std::chrono::steady_clock::time_point deadline);
    // Sends what was asked and handles the events that have arrived, without
    // waiting; false (errno, failure reason) when the connection broke.
    bool dispatchArrived();
    // Sends what was asked; what does not fit goes with the next exchange.
    bool flush();
    int descriptor() const;

private:
    WaylandSession(wl_display* display, std::string name);
    void addGlobal(uint32_t global, const char* interface, uint32_t version);
    void removeGlobal(uint32_t global);
    void describeOutput(WaylandOutput& output);
    // Sends, waits up to timeoutMs for events and handles them (0: takes
    // only what has arrived); false when the connection broke.
    bool exchange(int timeoutMs);
    bool broke();
    friend struct RegistryEvents;

    wl_display* display_;
    std::string name_;
    pid_t owner_;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    uint32_t screencopyVersion_ = 0;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
};

} // namespace kzlib

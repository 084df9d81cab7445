#pragma once
#include "kzsvc/services/remote/stream/stream_part.h"
#include "kzsvc/services/remote/stream/viewer_socket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kzsvc {

// One viewer's place in the stream: what it is being sent, never more than
// the answer's head or keep-alive text and one frame. A frame that comes
// while it is still busy is not queued: when it is done it takes its
// group's newest frame, so a slow viewer gets fewer frames, never older ones.
class stream_viewer {
public:
    using clock = std::chrono::steady_clock;

    stream_viewer(std::unique_ptr<viewer_socket> socket, std::string key, std::string head, clock::time_point now);

    int Descriptor() const noexcept { return socket_->Descriptor(); }
    const std::string& Key() const noexcept { return key_; }
    bool Busy() const noexcept { return !text_.empty() || frame_; }
    // Bytes accepted for sending and not yet taken by the connection.
    size_t PendingBytes() const noexcept;
    uint64_t LastSequence() const noexcept { return lastSequence_; }
    // Whether to wait for room in the connection (false: nothing to send, or
    // TLS waits for the peer's bytes first).
    bool WantsRoom() const noexcept { return Busy() && !socket_->WaitsForInput(); }

    // Only when not busy.
    void Send(std::shared_ptr<const stream_frame> frame, clock::time_point now);
    // A blank line when nothing was sent for keepAlive.
    void KeepAliveIfQuiet(clock::time_point now, clock::duration keepAlive);
    // Writes what the connection takes now; false when it failed.
    bool Flush(clock::time_point now);
    // Reads and drops what the viewer sent (a viewer has nothing to say
    // after its request); false at the end of the connection.
    bool Drain();
    // True when what is being sent has not gone out whole within timeout of
    // being accepted: the viewer reads too slowly, or not at all.
    bool Late(clock::time_point now, clock::duration timeout) const noexcept;

private:
    std::unique_ptr<viewer_socket> socket_;
    std::string key_;
    std::string text_; // the answer's head, keep-alives
    size_t textSent_ = 0;
    std::shared_ptr<const stream_frame> frame_;
    size_t frameSent_ = 0;
    uint64_t lastSequence_ = 0;
    clock::time_point busySince_;
    clock::time_point lastSent_;
};

} // namespace kzsvc

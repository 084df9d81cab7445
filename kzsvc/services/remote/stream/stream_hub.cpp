#include "kzsvc/services/remote/stream/stream_hub.h"

namespace kzsvc {

stream_hub::stream_hub()
    : producer_([this](const std::string& key, std::shared_ptr<const stream_frame> frame) {
          loop_.Deliver(key, std::move(frame));
      }),
      loop_(viewer_loop::group_events{[this](const stream_request& r) { producer_.Join(r); },
                                      [this](const std::string& key) { producer_.Leave(key); }}) {
    loop_.OnViewerGone([this] { Release(); });
}

stream_hub::~stream_hub() { Stop(); }

void stream_hub::Start(const stream_limits& limits, cmlib::CLog* log) {
    std::lock_guard guard(lock_);
    if (running_) return;
    limits_ = limits;
    producer_.Start(log);
    loop_.Start(limits);
    running_ = true;
}

void stream_hub::Stop() noexcept {
    std::lock_guard guard(lock_);
    if (!running_) return;
    running_ = false;
    // The loop first: its viewers leave their groups while the producer still knows them.
    loop_.Stop();
    producer_.Stop();
}

stream_hub::seat::~seat() {
    if (hub_) hub_->Release();
}

stream_hub::seat stream_hub::TakeSeat() {
    std::lock_guard guard(lock_);
    if (!running_) return seat();
    size_t taken = viewers_.load();
    do {
        if (taken >= limits_.maxViewers) return seat();
    } while (!viewers_.compare_exchange_weak(taken, taken + 1));
    return seat(this);
}

void stream_hub::Admit(seat&& place, std::unique_ptr<viewer_socket> socket, const stream_request& request,
                       std::string head) {
    seat taken(std::move(place));
    // A stream stopped since the seat was taken closes the connection here.
    std::lock_guard guard(lock_);
    if (!taken || !socket || !running_) return;
    // From here the loop gives the seat back when the viewer goes.
    taken.hub_ = nullptr;
    loop_.Add(std::move(socket), request, std::move(head));
}

stream_hub& StreamHub() {
    static stream_hub hub;
    return hub;
}

} // namespace kzsvc

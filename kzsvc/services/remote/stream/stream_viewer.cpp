#include "kzsvc/services/remote/stream/stream_viewer.h"

#include <utility>

namespace kzsvc {

stream_viewer::stream_viewer(std::unique_ptr<viewer_socket> socket, std::string key, std::string head,
                             clock::time_point now)
    : socket_(std::move(socket)), key_(std::move(key)), text_(std::move(head)), busySince_(now), lastSent_(now) {}

size_t stream_viewer::PendingBytes() const noexcept {
    return text_.size() - textSent_ + (frame_ ? frame_->part.size() - frameSent_ : 0);
}

void stream_viewer::Send(std::shared_ptr<const stream_frame> frame, clock::time_point now) {
    if (Busy() || !frame) return;
    lastSequence_ = frame->sequence;
    frame_ = std::move(frame);
    frameSent_ = 0;
    busySince_ = now;
}

void stream_viewer::KeepAliveIfQuiet(clock::time_point now, clock::duration keepAlive) {
    if (Busy() || now - lastSent_ < keepAlive) return;
    text_ = kStreamKeepAlive;
    textSent_ = 0;
    busySince_ = now;
}

bool stream_viewer::Flush(clock::time_point now) {
    while (Busy()) {
        // The head and keep-alives never share the connection with a frame
        // half sent, so a TLS write is always repeated with the same bytes.
        const bool text = !text_.empty();
        const char* data = text ? text_.data() + textSent_ : frame_->part.data() + frameSent_;
        const size_t left = text ? text_.size() - textSent_ : frame_->part.size() - frameSent_;
        const ssize_t sent = socket_->Write(data, left);
        if (sent < 0) return false;
        if (sent == 0) return true;
        lastSent_ = now;
        if (text) {
            textSent_ += size_t(sent);
            if (textSent_ == text_.size()) {
                text_.clear();
                textSent_ = 0;
            }
        } else {
            frameSent_ += size_t(sent);
            if (frameSent_ == frame_->part.size()) frame_.reset();
        }
    }
    return true;
}

bool stream_viewer::Drain() {
    char discard[4096];
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t got = socket_->Read(discard, sizeof discard);
        if (got < 0) return false;
        if (got == 0) return true;
    }
    return true;
}

bool stream_viewer::Late(clock::time_point now, clock::duration timeout) const noexcept {
    return Busy() && now - busySince_ > timeout;
}

} // namespace kzsvc

#include "kzsvc/services/remote/stream/tests/stream_client.h"

#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace kzsvc::stream_test {

bool PartReader::Feed(std::string_view bytes) {
    if (!problem_.empty()) return false;
    pending_.append(bytes);
    for (;;) {
        if (length_ < 0) {
            // Line breaks before a delimiter: after a part, all but the
            // delimiter's own are keep-alives.
            size_t skipped = 0;
            while (pending_.compare(skipped, 2, "\r\n") == 0) skipped += 2;
            if (afterPart_) breaksSincePart_ += skipped / 2;
            pending_.erase(0, skipped);
            const size_t end = pending_.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            const std::string header = pending_.substr(0, end + 2);
            if (header.compare(0, delimiter_.size() + 2, delimiter_ + "\r\n") != 0) {
                problem_ = "no delimiter before: " + header.substr(0, 80);
                return false;
            }
            const size_t field = header.find("\r\nContent-Length: ");
            if (header.find("\r\nContent-Type: image/jpeg\r\n") == std::string::npos || field == std::string::npos) {
                problem_ = "a part without its type or length: " + header;
                return false;
            }
            const char* digits = header.data() + field + 18;
            long long length = -1;
            std::from_chars(digits, header.data() + header.size(), length);
            if (length < 0) {
                problem_ = "a bad length: " + header;
                return false;
            }
            length_ = length;
            pending_.erase(0, end + 4);
            if (breaksSincePart_ > 0) keepAlives_ += breaksSincePart_ - 1;
            breaksSincePart_ = 0;
        }
        if (pending_.size() < size_t(length_)) return true;
        frames.push_back(pending_.substr(0, size_t(length_)));
        pending_.erase(0, size_t(length_));
        length_ = -1;
        afterPart_ = true;
    }
}

StreamClient::StreamClient(uint16_t port, const std::string& target, int receiveBuffer) {
    socket_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_) throw std::runtime_error("socket");
    if (receiveBuffer > 0) ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect");
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(socket_.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        throw std::runtime_error("send");
}

bool StreamClient::ReadSome(int timeoutMs) {
    pollfd ready{socket_.get(), POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    if (!headRead_) {
        received_.append(buffer, size_t(got));
        return true;
    }
    bodyBytes_ += size_t(got);
    reader_.Feed(std::string_view(buffer, size_t(got)));
    return true;
}

std::string StreamClient::ReadHead(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t end = std::string::npos;
    while ((end = received_.find("\r\n\r\n")) == std::string::npos && !ended_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        ReadSome(int(left.count()));
    }
    if (end == std::string::npos) return "";
    headRead_ = true;
    const std::string head = received_.substr(0, end + 4);
    const std::string rest = received_.substr(end + 4);
    bodyBytes_ += rest.size();
    reader_.Feed(rest);
    received_.clear();
    return head;
}

void StreamClient::ReadFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!ended_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        ReadSome(int(left.count()));
    }
}

bool StreamClient::ReadFrames(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reader_.frames.size() < count && !ended_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        ReadSome(int(left.count()));
    }
    return reader_.frames.size() >= count;
}

std::pair<int, int> JpegSize(std::string_view jpeg) {
    size_t at = 2;
    while (at + 9 < jpeg.size()) {
        if (uint8_t(jpeg[at]) != 0xFF) return {0, 0};
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const int height = int(uint8_t(jpeg[at + 5])) << 8 | uint8_t(jpeg[at + 6]);
            const int width = int(uint8_t(jpeg[at + 7])) << 8 | uint8_t(jpeg[at + 8]);
            return {width, height};
        }
        at += 2 + length;
    }
    return {0, 0};
}

} // namespace kzsvc::stream_test

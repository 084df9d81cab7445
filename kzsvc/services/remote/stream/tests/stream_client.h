#pragma once
#include "platform/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Reads the stream the way a viewer does, for the stream's tests.
namespace kzsvc::stream_test {

// The parts of a multipart/x-mixed-replace body as they arrive: each JPEG
// whole, the line breaks between parts counted.
class PartReader {
public:
    explicit PartReader(std::string boundary) : delimiter_("--" + std::move(boundary)) {}
    // False once the bytes break the format (then see Problem()).
    bool Feed(std::string_view bytes);

    std::vector<std::string> frames;
    // Line breaks after a part that no delimiter has claimed yet count too.
    size_t KeepAlives() const { return keepAlives_ + breaksSincePart_; }
    const std::string& Problem() const { return problem_; }

private:
    std::string delimiter_;
    std::string pending_;
    long long length_ = -1; // of the part being read; -1 while its header is read
    bool afterPart_ = false;
    size_t keepAlives_ = 0;
    size_t breaksSincePart_ = 0;
    std::string problem_;
};

// A plain connection to the service that asks for one target.
class StreamClient {
public:
    // receiveBuffer > 0: the socket's receive buffer, before connecting.
    StreamClient(uint16_t port, const std::string& target, int receiveBuffer = 0);

    // Reads the answer's head (status line and fields); empty when none came in time.
    std::string ReadHead(std::chrono::milliseconds timeout);
    // Reads the body into the reader for that long, or until the
    // connection ends (then Ended()).
    void ReadFor(std::chrono::milliseconds duration);
    // Reads until the reader holds count frames; false when they did not come in time.
    bool ReadFrames(size_t count, std::chrono::milliseconds timeout);
    bool Ended() const { return ended_; }
    PartReader& Parts() { return reader_; }
    size_t BodyBytes() const { return bodyBytes_; }

private:
    bool ReadSome(int timeoutMs);

    platform::UniqueFd socket_;
    std::string received_;
    PartReader reader_{"glasspane-frame"};
    size_t bodyBytes_ = 0;
    bool headRead_ = false;
    bool ended_ = false;
};

// The width and height in a JPEG's start-of-frame; 0 x 0 when there is none.
std::pair<int, int> JpegSize(std::string_view jpeg);

} // namespace kzsvc::stream_test

namespace kzsvc::stream_test {

// Polls the condition until it holds, at most for the time given.
template <class Condition>
bool WaitUntilTrue(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace kzsvc::stream_test

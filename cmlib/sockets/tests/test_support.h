#pragma once
// Helpers of the socket tests: temporary folders, loopback clients and
// response parsing.
#include "platform/unique_fd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sockets_test {

// A fresh folder under the temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const noexcept { return path_; } // ends in '/'
    // Writes relative (creating its folders) and returns the full path.
    std::string Write(const std::string& relative, std::string_view content) const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);

// A blocking loopback connection, from the loopback address from (another
// 127.x.y.z) when given; an empty descriptor, errno telling why, when it fails.
// With connectMs, a connect not done by then fails with EINPROGRESS (the
// kernel's own limit is about two minutes).
platform::UniqueFd ConnectLoopback(uint16_t port, const char* from = nullptr, int receiveBuffer = 0, int connectMs = 0);
bool SendText(int fd, std::string_view text);
// Everything until the peer closes (or resets) or timeoutMs passes.
std::string ReadUntilClose(int fd, int timeoutMs = 5000);
// True when the peer closed the connection within timeoutMs.
bool PeerClosed(int fd, int timeoutMs = 5000);

struct Response {
    std::string statusLine;                    // "HTTP/1.1 200 OK"
    std::map<std::string, std::string> fields; // name -> value
    std::string body;
    std::string Field(const std::string& name) const {
        auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    }
};

// Splits a response text into status line, fields and the rest as body.
std::optional<Response> ParseResponse(std::string_view text);
// Reads exactly one response (header plus Content-Length bytes unless
// headOnly) from a connection that stays open.
std::optional<Response> ReadOneResponse(int fd, bool headOnly = false, int timeoutMs = 5000);

// Descriptors this process has open (/proc/self/fd).
size_t OpenDescriptorCount();

// Polls cond every few milliseconds until it holds or timeoutMs passes.
template <class Cond>
bool WaitFor(Cond cond, int timeoutMs = 5000);

} // namespace sockets_test

#include <chrono>
#include <thread>

template <class Cond>
bool sockets_test::WaitFor(Cond cond, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

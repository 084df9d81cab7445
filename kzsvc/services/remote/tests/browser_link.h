#pragma once
#include "platform/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace kzsvc::remote_test {

// The connection a test drives a browser over (a pipe or a loopback socket),
// with the time limit on every answer and the browser's error log for
// messages when it fails.
class BrowserLink {
public:
    // Every answer of the browser comes within this time or the test fails.
    static constexpr auto kAnswerTimeLimit = std::chrono::seconds(30);

    // name: the browser's, for messages.
    BrowserLink(std::string name, std::filesystem::path errorLog) : name_(std::move(name)), errorLog_(errorLog) {}

    void Attach(platform::UniqueFd socket) noexcept { socket_ = std::move(socket); }
    bool Attached() const noexcept { return bool(socket_); }
    // Sends the bytes whole; throws when the browser takes them not in time.
    void Send(const std::string& bytes);
    // Appends what comes next to Received(); throws when nothing comes by end
    // (waiting for the answer to command) or what came is too long.
    void ReceiveMore(const char* command, std::chrono::steady_clock::time_point end);
    std::string& Received() noexcept { return received_; }
    // The end of what the browser wrote to its error log, for messages.
    std::string ErrorTail() const;

private:
    std::string name_;
    std::filesystem::path errorLog_;
    platform::UniqueFd socket_;
    std::string received_;
};

} // namespace kzsvc::remote_test

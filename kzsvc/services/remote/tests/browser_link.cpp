/*
 * Talks to a test browser over one socket. Send and ReceiveMore each wait with poll against a
 * deadline, and they throw std::runtime_error when it passes or when the browser closes, adding
 * the tail of the browser's error log through ErrorTail. Received bytes pile up in received_ for
 * the caller to parse.
 */
#include "kzsvc/services/remote/tests/browser_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kzsvc::remote_test {

namespace {

using Clock = std::chrono::steady_clock;

// No message the tests ask for comes near this; a larger one is a fault.
constexpr size_t kMessageLimitBytes = size_t(64) << 20;

int MillisecondsUntil(Clock::time_point end) {
    // A deadline already passed gives 0, so poll checks once instead of waiting.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

void BrowserLink::Send(const std::string& bytes) {
    // One deadline covers the whole message, not each chunk.
    const auto end = Clock::now() + kAnswerTimeLimit;
    size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd p{socket_.get(), POLLOUT, 0};
        if (::poll(&p, 1, MillisecondsUntil(end)) <= 0)
            throw std::runtime_error("the browser takes no commands" + ErrorTail());
        const ssize_t n = ::send(socket_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("the browser has gone" + ErrorTail());
        sent += size_t(n);
    }
}

void BrowserLink::ReceiveMore(const char* command, Clock::time_point end) {
    // Checked before reading, so received_ can pass the limit by one 64 KiB read before this
    // throws.
    if (received_.size() > kMessageLimitBytes) throw std::runtime_error("the browser's message is too long");
    pollfd p{socket_.get(), POLLIN, 0};
    if (::poll(&p, 1, MillisecondsUntil(end)) <= 0)
        throw std::runtime_error(std::string("no answer to ") + command + ErrorTail());
    char buffer[65536];
    const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error(std::string("the browser has gone during ") + command + ErrorTail());
    received_.append(buffer, size_t(n));
}

std::string BrowserLink::ErrorTail() const {
    std::ifstream in(errorLog_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Keeps the last 2000 characters: a 5000-character log gives those from 3000 on.
    return "\n(" + name_ + "'s last words: " + all.substr(all.size() > 2000 ? all.size() - 2000 : 0) + ")";
}

} // namespace kzsvc::remote_test

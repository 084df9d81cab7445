#include "cmlib/sockets/fuzz/request_harness.h"

#include <unistd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

namespace sockets_fuzz {

RequestHarness::RequestHarness() {
    dir_.Write("secret.txt", kSecret);
    dir_.Write("www/index.html", "<html>index</html>");
    dir_.Write("www/400.html", "<html>400</html>");
    dir_.Write("www/404.html", "<html>404</html>");
    dir_.Write("www/501.html", "<html>501</html>");
    dir_.Write("www/docs/a.txt", "text");
    dir_.Write("www/photo.JPG", "jpeg");
    cmlib::testing::docroot_settings settings;
    settings.documentRoot = dir_.Path() + "www/";
    server_ = std::make_unique<cmlib::testing::docroot_http_manager>(settings);
    cmlib::connection_limits limits;
    // An input that leaves a request unfinished ends at these, not at the defaults.
    limits.headerMs = limits.bodyMs = kDeadlineMs;
    limits.maxConnectionsPerAddress = 1024;
    server_->SetLimits(limits);
    server_->Listen(0, &log_, 64);
    port_ = server_->GetPort();
}

RequestHarness::~RequestHarness() {
    if (piecesTooSlow_ != 0)
        std::fprintf(stderr, "request harness: %zu runs in pieces were sent too slowly to be compared\n",
                     piecesTooSlow_);
}

namespace {

// The listening socket's line of /proc/net/tcp (accept queue now and its
// limit), and how many loopback sockets wait out TIME_WAIT: enough to tell a
// server that stopped listening or accepting from a loopback short of ports.
void DescribeLoopback(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    size_t timeWait = 0, all = 0;
    bool listening = false;
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", unsigned(port));
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues;
        fields >> slot >> from >> to >> state >> queues;
        ++all;
        if (state == "06") ++timeWait;
        if (state == "0A" && (from + " ").find(local) != std::string::npos) {
            listening = true;
            std::fprintf(stderr, "request harness: listening, tx:rx queue %s (rx: waiting to be accepted)\n",
                         queues.c_str());
        }
    }
    if (!listening) std::fprintf(stderr, "request harness: nothing listens on port %u any more\n", unsigned(port));
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    std::fprintf(stderr, "request harness: %zu descriptors open of %llu; %zu IPv4 sockets, %zu in TIME_WAIT\n",
                 sockets_test::OpenDescriptorCount(), static_cast<unsigned long long>(files.rlim_cur), all, timeWait);
}

// A loopback shared with other busy programs may refuse or drop a connection
// now and then (ports in TIME_WAIT, a full accept queue): a few tries, each
// given a second (a dropped SYN is sent again after one) and a growing pause
// between them, then the state of the listening socket for the report - all
// within the fuzzer's 10 s for an input.
platform::UniqueFd ConnectPatiently(uint16_t port) {
    constexpr int kAttempts = 7, kConnectMs = 1000;
    int pauseMs = 5;
    for (int attempt = 1;; ++attempt) {
        platform::UniqueFd client = sockets_test::ConnectLoopback(port, nullptr, 0, kConnectMs);
        if (client) return client;
        const int error = errno;
        const bool passing = error == ECONNREFUSED || error == ETIMEDOUT || error == EINPROGRESS ||
                             error == EADDRNOTAVAIL || error == EAGAIN || error == EINTR || error == EMFILE ||
                             error == ENFILE;
        if (!passing || attempt == kAttempts) {
            std::fprintf(stderr, "request harness: connect to port %u failed %d times, last: %s\n", unsigned(port),
                         attempt, error == EINPROGRESS ? "not done within 1 s" : std::strerror(error));
            DescribeLoopback(port);
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs *= 2;
    }
}

// sendingTime: from the first piece sent to the last.
std::string Exchange(uint16_t port, const uint8_t* data, size_t size, const std::vector<size_t>& cuts,
                     std::chrono::milliseconds* sendingTime = nullptr) {
    platform::UniqueFd client = ConnectPatiently(port);
    int on = 1;
    ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string answer;
    // The server may answer (and close) before it has read everything: the
    // reader runs meanwhile, so that neither side waits for the other.
    std::thread reader([&] {
        timeval timeout{5, 0};
        ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(n));
    });
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(size);
    for (size_t end : ends) {
        if (end > size || end < sent) continue;
        if (sent != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (sent < end) {
            const ssize_t n = ::send(client.get(), data + sent, end - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        if (sent < end) break;
    }
    if (sendingTime)
        *sendingTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ::shutdown(client.get(), SHUT_WR);
    reader.join();
    return answer;
}

// The Date field is the only part of an answer that may differ between two runs.
std::string WithoutDates(const std::string& answer) {
    static constexpr std::string_view kDate = "\r\nDate: ";
    std::string kept;
    size_t from = 0;
    for (size_t at; (at = answer.find(kDate, from)) != std::string::npos;) {
        kept.append(answer, from, at - from).append(kDate).append("-");
        from = std::min(answer.find('\r', at + kDate.size()), answer.size());
    }
    return kept.append(answer, from, std::string::npos);
}

// An answer for the report: control bytes escaped, at most 2 KB.
std::string Printable(const std::string& answer) {
    std::string text;
    for (const unsigned char c : answer.substr(0, 2048)) {
        if (c == '\n' || (c >= 0x20 && c < 0x7f)) {
            text += char(c);
        } else if (c != '\r') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(c));
            text += escaped;
        }
    }
    return text;
}

} // namespace

std::string RequestHarness::Run(const uint8_t* data, size_t size) {
    std::string answer = Exchange(port_, data, size, {});
    Check(answer);
    return answer;
}

std::string RequestHarness::RunInPieces(const uint8_t* data, size_t size, const std::vector<size_t>& cuts) {
    std::string answer = Exchange(port_, data, size, cuts);
    Check(answer);
    return answer;
}

void RequestHarness::RunBothWays(const uint8_t* data, size_t size) {
    const std::string whole = Run(data, size);
    std::vector<size_t> cuts;
    // Up to three cuts, from the input's first bytes, so that the fuzzer
    // moves them as it moves anything else.
    for (size_t i = 0; i < 3 && i < size; ++i) cuts.push_back(size_t(data[i]) * size / 256);
    std::sort(cuts.begin(), cuts.end());
    // The server rightly closes a request whose pieces take longer than its
    // header or body deadline; on a machine too busy to send them in time
    // the comparison proves nothing, so it is tried again, then left out.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::chrono::milliseconds sendingTime{};
        const std::string pieces = Exchange(port_, data, size, cuts, &sendingTime);
        Check(pieces);
        if (sendingTime > std::chrono::milliseconds(kDeadlineMs / 2)) {
            ++piecesTooSlow_;
            continue;
        }
        if (WithoutDates(whole) != WithoutDates(pieces)) {
            std::fprintf(stderr, "request harness: the request in pieces was answered otherwise than whole\n");
            std::fprintf(stderr, "whole (%zu bytes):\n%s\nin pieces (%zu bytes, sent in %lld ms):\n%s\n", whole.size(),
                         Printable(whole).c_str(), pieces.size(), static_cast<long long>(sendingTime.count()),
                         Printable(pieces).c_str());
            std::abort();
        }
        return;
    }
}

void RequestHarness::Check(const std::string& answer) {
    if (answer.find(kSecret) != std::string::npos) {
        std::fprintf(stderr, "request harness: a file outside the document root was sent\n");
        std::abort();
    }
    if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) {
        std::fprintf(stderr, "request harness: answer is not an HTTP response\n");
        std::abort();
    }
}

} // namespace sockets_fuzz

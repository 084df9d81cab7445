#include "cmlib/sockets/fuzz/request_harness.h"

#include <unistd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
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
    limits.headerMs = limits.bodyMs = 500;
    limits.maxConnectionsPerAddress = 1024;
    server_->SetLimits(limits);
    server_->Listen(0, &log_, 64);
    port_ = server_->GetPort();
}

RequestHarness::~RequestHarness() = default;

namespace {

std::string Exchange(uint16_t port, const uint8_t* data, size_t size, const std::vector<size_t>& cuts) {
    platform::UniqueFd client = sockets_test::ConnectLoopback(port);
    if (!client) std::abort();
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
    ::shutdown(client.get(), SHUT_WR);
    reader.join();
    return answer;
}

// The Date field is the only part of an answer that may differ between two runs.
std::string WithoutDates(const std::string& answer) {
    static const std::regex date("\r\nDate: [^\r]*");
    return std::regex_replace(answer, date, "\r\nDate: -");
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
    const std::string pieces = RunInPieces(data, size, cuts);
    if (WithoutDates(whole) != WithoutDates(pieces)) {
        std::fprintf(stderr, "request harness: the request in pieces was answered otherwise than whole\n");
        std::abort();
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

#include "cmlib/sockets/fuzz/request_harness.h"

#include <unistd.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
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
    // Never listens: only the pool the thread gives itself back to.
    owner_ = std::make_unique<cmlib::testing::docroot_http_manager>(settings);
    thread_ = std::make_unique<cmlib::testing::docroot_http_thr>(owner_.get());
}

RequestHarness::~RequestHarness() = default;

std::string RequestHarness::Run(const uint8_t* data, size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    platform::UniqueFd client(pair[0]);
    // The input is in the socket before serving starts, so that the server's
    // single header receive sees the same bytes on every replay; what does
    // not fit into the socket's buffer follows from a writer thread.
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(client.get(), data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += size_t(n);
    }
    std::string answer;
    std::thread peer([&] {
        while (sent < size) {
            ssize_t n = ::send(client.get(), data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        ::shutdown(client.get(), SHUT_WR);
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(n));
    });
    thread_->ServeHere(pair[1], &log_); // closes its end when done
    peer.join();
    Check(answer);
    return answer;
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

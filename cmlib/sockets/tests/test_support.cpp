/*
 * Helpers the socket tests share: a temporary folder that removes itself, a blocking loopback
 * client with an optional source address, receive window and connect limit, and readers that poll
 * before every recv so a silent peer ends in a timeout instead of a hang. ReadOneResponse reads
 * the head one byte at a time up to the blank line so nothing past it is taken, parses it with
 * ParseResponse and then takes exactly Content-Length more bytes. ReadUntilClose and PeerClosed
 * instead drain the connection until the peer closes.
 */
#include "cmlib/sockets/tests/test_support.h"

#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sockets_test {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer; the '/'
    // added afterwards lets callers append file names directly.
    std::string pattern = (fs::temp_directory_path() / "gp-sockets-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails or the folder
    // is already gone.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& relative, std::string_view content) const {
    fs::path full = fs::path(path_) / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(content.data(), std::streamsize(content.size()));
    return full.string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

platform::UniqueFd ConnectLoopback(uint16_t port, const char* from, int receiveBuffer, int connectMs) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // When socket fails the empty descriptor is returned as it is, with errno still set by socket.
    if (!fd) return fd;
    // A blocking connect waits at most the send time-out.
    const timeval limit{connectMs / 1000, connectMs % 1000 * 1000};
    // With connectMs 1500 the limit is 1 s and 500000 µs; zero or less leaves the socket's
    // default.
    if (connectMs > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // Before connecting: the window offered to the server follows it.
    if (receiveBuffer > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // inet_pton gives 1 only for a valid dotted address; an unparsable address or a failed
        // bind returns an empty descriptor.
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
            ::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            fd.reset();
            return fd;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The caller may tell a refused connection from a busy loopback.
        const int error = errno;
        // reset closes the descriptor, and close may overwrite errno, so connect's error is saved
        // first and put back.
        fd.reset();
        errno = error;
        return fd;
    }
    const timeval none{};
    // The send limit is cleared again so that later sends on this connection block without a
    // time-out.
    if (connectMs > 0) ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    return fd;
}

bool SendText(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE; short sends
        // loop until all text is out, and 0 or -1 ends with false.
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

namespace {

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // True only when poll reports this one descriptor; a timeout (0) or an error (-1) counts as
    // not readable.
    return ::poll(&p, 1, timeoutMs) == 1;
}

} // namespace

std::string ReadUntilClose(int fd, int timeoutMs) {
    std::string text;
    char buffer[65536];
    while (WaitReadable(fd, timeoutMs)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 is the peer's orderly close and a negative value an error or reset; either ends the
        // read with what has arrived so far.
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

bool PeerClosed(int fd, int timeoutMs) {
    char buffer[4096];
    while (WaitReadable(fd, timeoutMs)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Data read here is thrown away; only an end of stream or an error counts as closed, and a
        // peer silent for timeoutMs gives false.
        if (n <= 0) return true;
    }
    return false;
}

std::optional<Response> ParseResponse(std::string_view text) {
    // Without the blank line that ends the head there is no response yet, so a partial text gives
    // nullopt.
    size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    Response response;
    // The head keeps the CRLF of its last line, so every field line ends in "\r\n" and the loop's
    // find always finds one.
    std::string_view head = text.substr(0, end + 2);
    size_t lineEnd = head.find("\r\n");
    response.statusLine = std::string(head.substr(0, lineEnd));
    for (size_t at = lineEnd + 2; at < head.size();) {
        size_t next = head.find("\r\n", at);
        std::string_view line = head.substr(at, next - at);
        // Lines without ": " are skipped, and a name given twice keeps its last value.
        size_t colon = line.find(": ");
        if (colon != std::string_view::npos)
            response.fields[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
        at = next + 2;
    }
    // Everything after the blank line becomes the body whatever its length, so two responses in
    // one text put the second inside the first's body.
    response.body = std::string(text.substr(end + 4));
    return response;
}

std::optional<Response> ReadOneResponse(int fd, bool headOnly, int timeoutMs) {
    std::string text;
    char c;
    // One byte per recv so the loop stops exactly at the blank line and leaves the body and any
    // later response in the socket.
    while (text.size() < 4 || text.compare(text.size() - 4, 4, "\r\n\r\n") != 0) {
        if (!WaitReadable(fd, timeoutMs) || ::recv(fd, &c, 1, 0) != 1) return std::nullopt;
        text += c;
    }
    auto response = ParseResponse(text);
    if (!response || headOnly) return response;
    // A missing Content-Length gives an empty string, which strtoull reads as 0, so only the head
    // is returned.
    size_t length = std::strtoull(response->Field("Content-Length").c_str(), nullptr, 10);
    char buffer[65536];
    while (response->body.size() < length) {
        if (!WaitReadable(fd, timeoutMs)) return std::nullopt;
        // Never asks for more than is still missing, so bytes of a following response stay unread.
        size_t want = std::min(sizeof buffer, length - response->body.size());
        ssize_t n = ::recv(fd, buffer, want, 0);
        if (n <= 0) return std::nullopt;
        response->body.append(buffer, size_t(n));
    }
    return response;
}

size_t OpenDescriptorCount() {
    size_t count = 0;
    // Each entry counts, including the descriptor the listing itself holds open while it runs.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

} // namespace sockets_test

#include "kzsvc/services/remote/stream/stream_part.h"

namespace kzsvc {

std::string StreamPartHeader(size_t jpegBytes) {
    std::string header;
    header.reserve(96);
    header += "\r\n--";
    header += kStreamBoundary;
    header += "\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    header += std::to_string(jpegBytes);
    header += "\r\n\r\n";
    return header;
}

std::string StreamAnswerHead(std::string_view serverName) {
    std::string head = "HTTP/1.1 200 OK\r\nServer: ";
    head += serverName;
    head += "\r\nContent-Type: multipart/x-mixed-replace; boundary=";
    head += kStreamBoundary;
    head +=
        "\r\nCache-Control: no-cache, no-store\r\nPragma: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
        "Connection: close\r\n\r\n";
    return head;
}

} // namespace kzsvc

#include "kzsvc/services/remote/stream/stream_part.h"
#include "cmlib/sockets/http_answer.h"

namespace kzsvc {

std::string StreamPartHeader(size_t jpegBytes) {
    std::string header;
    cmlib::response_builder(header)
        .StartPart(kStreamBoundary)
        .Field("Content-Type", "image/jpeg")
        .Field("Content-Length", uint64_t(jpegBytes))
        .End();
    return header;
}

std::string StreamAnswerHead(std::string_view serverName) {
    std::string type = "multipart/x-mixed-replace; boundary=";
    type += kStreamBoundary;
    std::string head;
    cmlib::response_builder(head)
        .Start(cmlib::http_status::ok, serverName)
        .Field("Content-Type", type)
        .Field("Cache-Control", "no-cache, no-store")
        .Field("Pragma", "no-cache")
        .Field("X-Content-Type-Options", "nosniff")
        .Field("Connection", "close")
        .End();
    return head;
}

} // namespace kzsvc

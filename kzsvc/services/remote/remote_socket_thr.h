#pragma once
#include "cmlib/sockets/http_socket_thr.h"

#include <string>

namespace kzsvc {

// The remote service's handler, for the plain and the TLS listener alike:
// answers a path beginning with "screenshot" with a fresh picture of the
// screen and serves every other path from its document root.
class kzremote_socket_thr final : public cmlib::http_socket_thr {
public:
    explicit kzremote_socket_thr(cmlib::socket_manager* owner);

    const std::string& GetDocumentRoot() override { return documentRoot_; }
    const std::string& GetServerName() override { return serverName_; }

protected:
    void Respond(cmlib::http_header& header, bool sendBody) override;

private:
    void AnswerStream(const cmlib::http_header& header, bool sendBody);

    std::string documentRoot_;
    std::string serverName_;
};

} // namespace kzsvc

// Compiled, never linked: the templates instantiated with the process log
// class, as the remote screenshot service will instantiate them.
#include "cmlib/log/glasspane_log.h"
#include "cmlib/sockets/openssl_server.h"
#include "cmlib/sockets/sl_server.h"

namespace sockets_clog_check {

class check_thr final : public cmlib::http_socket_thr<check_thr, cmlib::http_header, glasspane::CLog> {
public:
    using http_socket_thr::http_socket_thr;
    const std::string& GetDocumentRoot() override { return text_; }
    const std::string& GetServerName() override { return text_; }

private:
    std::string text_;
};

class check_manager final : public cmlib::http_socket_manager<check_manager, check_thr, glasspane::CLog> {};

class check_tls_thr final : public cmlib::https_socket_thr<check_tls_thr, cmlib::http_header, glasspane::CLog> {
public:
    using https_socket_thr::https_socket_thr;
    const std::string& GetDocumentRoot() override { return text_; }
    const std::string& GetServerName() override { return text_; }

private:
    std::string text_;
};

class check_tls_manager final : public cmlib::https_socket_manager<check_tls_manager, check_tls_thr, glasspane::CLog> {
protected:
    std::string GetCertificateFile() override { return {}; }
    std::string GetPrivateKeyFile() override { return {}; }
    std::string GetPassPhrase() override { return {}; }
    std::string GetCAFile() override { return {}; }
    std::string GetTrustFolder() override { return {}; }
};

} // namespace sockets_clog_check

using namespace sockets_clog_check;

template class cmlib::socket_manager<check_manager, check_thr, glasspane::CLog>;
template class cmlib::thread_pool<check_thr, glasspane::CLog>;
template class cmlib::socket_thr<check_thr, glasspane::CLog>;
template class cmlib::http_socket_thrT<check_thr, cmlib::http_header, glasspane::CLog,
                                       cmlib::socket_thr<check_thr, glasspane::CLog>>;
template class cmlib::openssl_manager<check_tls_manager, check_tls_thr, glasspane::CLog>;
template class cmlib::openssl_thr<check_tls_thr, glasspane::CLog>;
template class cmlib::http_socket_thrT<check_tls_thr, cmlib::http_header, glasspane::CLog,
                                       cmlib::openssl_thr<check_tls_thr, glasspane::CLog>>;

// Keeps the classes' own members compiled too.
namespace sockets_clog_check {
void MakeManagers() {
    check_manager plain;
    check_tls_manager secure;
}
} // namespace sockets_clog_check

#include "kzsvc/services/remote/tests/remote_test_support.h"
#include "cmlib/env/module_environment.h"
#include "kzsvc/host.h"
#include "kzsvc/services/remote/remote_settings.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"

#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace kzsvc::remote_test {

namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

// The process-wide log writes into one folder for the whole test program,
// removed at its end.
struct ProcessLog {
    fs::path folder = fs::temp_directory_path() / ("gp-remote-log-" + platform::NewUuidText());
    ~ProcessLog() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const fs::path& ProcessLogFolder() {
    static const ProcessLog log;
    return log.folder;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void OpenProcessLog() {
    static bool opened = false;
    if (opened) return;
    opened = true;
    Environment().Init(nullptr, std::string(cmlib::kEnvironmentKey).c_str());
    Log().SetEnvironment(&Environment());
    Log().Open(true, nullptr);
}

std::string SettingsKey() { return RemoteSettingsKeyPath("kzremotesvc"); }

HttpAnswer Parse(std::string raw, bool closed) {
    HttpAnswer answer;
    answer.closed = closed;
    answer.raw = std::move(raw);
    const size_t end = answer.raw.find("\r\n\r\n");
    if (end == std::string::npos) return answer;
    std::istringstream head(answer.raw.substr(0, end + 2));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    answer.statusLine = line;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) answer.fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    answer.body = answer.raw.substr(end + 4);
    return answer;
}

platform::UniqueFd Connect(uint16_t port) {
    platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (!s || ::connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect to port " + std::to_string(port) + " failed");
    timeval timeout{30, 0};
    ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return s;
}

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

} // namespace

TestInstallation::TestInstallation() {
    // Fixed before $TMPDIR points into the scratch folder.
    const fs::path& logFolder = ProcessLogFolder();
    scratch_ = fs::temp_directory_path() / ("gp-remote-" + platform::NewUuidText());
    fs::create_directories(scratch_ / "root");
    fs::create_directories(TempFolder());
    fs::create_directories(DocumentRoot());
    for (const char* page : {"index.html", "style.css", "400.html", "404.html", "501.html"})
        fs::copy_file(fs::path(KZREMOTE_PAGES_DIR) / page, DocumentRoot() / page);
    ::setenv("GLASSPANE_REGISTRY", (scratch_ / "registry").c_str(), 1);
    if (const char* tmp = std::getenv("TMPDIR")) oldTmpdir_ = tmp;
    ::setenv("TMPDIR", TempFolder().c_str(), 1);

    auto environment = Key::Create(Hive::LocalMachine, cmlib::kEnvironmentKey);
    if (!environment) throw std::runtime_error("no Environment key");
    environment->Set(Value::Text("FOLDER_ROOT", (scratch_ / "root").string()));
    environment->Set(Value::Text("FOLDER_ETC", (scratch_ / "etc").string()));
    environment->Set(Value::Text("FOLDER_CERT", CertFolder().string()));
    environment->Set(Value::Text("FOLDER_LOG", logFolder.string()));
    auto product = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
    product->Set(Value::Number("LogLevel", 3));

    OpenProcessLog();
    logOffset_ = ReadFile(Log().FilePath()).size();
}

TestInstallation::~TestInstallation() {
    ::unsetenv("GLASSPANE_REGISTRY");
    if (oldTmpdir_)
        ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

fs::path TestInstallation::LogFolder() const { return ProcessLogFolder(); }

size_t TestInstallation::TempFileCount() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(TempFolder())) ++n;
    return n;
}

void TestInstallation::SetNumber(const char* name, uint32_t value) {
    auto key = Key::Create(Hive::LocalMachine, SettingsKey());
    if (!key || !key->Set(Value::Number(name, value))) throw std::runtime_error("can't set a number");
}

void TestInstallation::SetText(const char* name, const std::string& text) {
    auto key = Key::Create(Hive::LocalMachine, SettingsKey());
    if (!key || !key->Set(Value::Text(name, text))) throw std::runtime_error("can't set a text");
}

void TestInstallation::MakeCertificates() {
    const std::string command =
        std::string("'") + KZREMOTE_CERT_SCRIPT + "' '" + CertFolder().string() + "' client >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("certificate script failed");
}

bool TestInstallation::WaitForLog(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (NewLogText().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string TestInstallation::NewLogText() const {
    std::string text = ReadFile(Log().FilePath());
    return text.size() > logOffset_ ? text.substr(logOffset_) : std::string();
}

uint16_t FreePort() {
    platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

HttpAnswer PlainExchange(uint16_t port, const std::string& request) {
    platform::UniqueFd s = Connect(port);
    if (::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        throw std::runtime_error("send failed");
    std::string raw;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::recv(s.get(), buffer, sizeof buffer, 0);
        if (got == 0) return Parse(std::move(raw), true);
        if (got < 0) return Parse(std::move(raw), false);
        raw.append(buffer, size_t(got));
    }
}

HttpAnswer TlsExchange(uint16_t port, const std::string& request, const fs::path& certFolder,
                       bool withClientCertificate) {
    std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_client_method()));
    const std::string ca = (certFolder / "trust" / "kzca_cert.pem").string();
    const std::string cert = (certFolder / "clients" / "client_cert.pem").string();
    const std::string key = (certFolder / "clients" / "client_pkey.pem").string();
    if (!context || SSL_CTX_load_verify_locations(context.get(), ca.c_str(), nullptr) != 1)
        throw std::runtime_error("client TLS context failed");
    if (withClientCertificate && (SSL_CTX_use_certificate_file(context.get(), cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
                                  SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1))
        throw std::runtime_error("client certificate failed");
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Writes to a connection the server has closed fail instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    platform::UniqueFd s = Connect(port);
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), s.get());
    if (SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        return HttpAnswer{};
    }
    // A server that refuses the client after the handshake has closed the
    // connection by now: the write fails and the answer is empty.
    if (SSL_write(ssl.get(), request.data(), int(request.size())) != int(request.size())) {
        ERR_clear_error();
        return HttpAnswer{};
    }
    std::string raw;
    char buffer[16384];
    for (;;) {
        int got = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (got > 0) {
            raw.append(buffer, size_t(got));
            continue;
        }
        const int error = SSL_get_error(ssl.get(), got);
        ERR_clear_error();
        // A peer that closes without a close_notify still ends the answer.
        return Parse(std::move(raw),
                     error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL || error == SSL_ERROR_SSL);
    }
}

std::string GetRequest(const std::string& target, const std::string& method, const std::string& extraFields) {
    return method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraFields + "\r\n";
}

bool WaitUntilServing(uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        try {
            if (PlainExchange(port, GetRequest("/")).statusLine == "HTTP/1.1 200 OK") return true;
        } catch (const std::exception&) {
            // Not listening yet.
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace kzsvc::remote_test

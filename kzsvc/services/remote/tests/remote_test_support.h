#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// Folders, registry, clients and log reading for the remote service's tests.
namespace kzsvc::remote_test {

// A test's own registry root, installation folders (root, etc with the
// document root's pages, certs) and temporary folder, set through the
// Environment values and $TMPDIR; the process-wide log goes to a folder of
// the test program. Everything is put back and removed at the end.
class TestInstallation {
public:
    TestInstallation();
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    const std::filesystem::path& Scratch() const { return scratch_; }
    std::filesystem::path DocumentRoot() const { return scratch_ / "etc" / "http" / "glremotesvc"; }
    std::filesystem::path CertFolder() const { return scratch_ / "certs"; }
    std::filesystem::path TempFolder() const { return scratch_ / "tmp"; }
    // Where the logs of this test program and of the programs it starts go.
    std::filesystem::path LogFolder() const;
    // Files left in the temporary folder.
    size_t TempFileCount() const;

    // Values of the service's settings key.
    void SetNumber(const char* name, uint32_t value);
    void SetText(const char* name, const std::string& text);
    // Runs the certificate script into the cert folder.
    void MakeCertificates();

    // The process log's text written since this installation was set up.
    std::string NewLogText() const;
    // Waits up to 10 s for the text to appear in it (connection threads log
    // after the client has seen the result).
    bool WaitForLog(const std::string& text) const;

private:
    std::filesystem::path scratch_;
    std::optional<std::string> oldTmpdir_;
    size_t logOffset_ = 0;
};

// A port nobody listens on right now.
uint16_t FreePort();

struct HttpAnswer {
    bool closed = false;    // the server closed the connection
    std::string raw;        // every byte received
    std::string statusLine; // without CR LF
    std::map<std::string, std::string> fields;
    std::string body;
};

// Sends the request text over a plain connection and reads until the server
// closes it (at most 30 s).
HttpAnswer PlainExchange(uint16_t port, const std::string& request);

// The same over TLS, checking the server against the cert folder's CA, with
// the client certificate and key of its clients/client_*.pem unless told
// otherwise. An answer with closed false and no bytes when the handshake failed.
HttpAnswer TlsExchange(uint16_t port, const std::string& request, const std::filesystem::path& certFolder,
                       bool withClientCertificate = true);

// Waits until a service on the port answers its start page (at most `timeout`).
bool WaitUntilServing(uint16_t port, std::chrono::milliseconds timeout);

std::string GetRequest(const std::string& target, const std::string& method = "GET",
                       const std::string& extraFields = "");

} // namespace kzsvc::remote_test

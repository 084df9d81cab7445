// The TLS layer with certificates made here: a CA, a server key under a pass
// phrase, CA-signed and self-signed clients, trusted copies in a trust folder.
#include "cmlib/sockets/openssl_support.h"
#include "cmlib/sockets/testing/docroot_server.h"
#include "cmlib/sockets/tests/cert_factory.h"
#include "cmlib/sockets/tests/test_support.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>

#include <algorithm>
#include <csignal>

using cmlib::testing::docroot_https_manager;
using cmlib::testing::docroot_settings;
using cmlib::testing::memory_log;
using namespace sockets_test;

namespace {

// Small enough to compare whole with a served body.
constexpr const char* kIndex = "<html>secure index</html>";
// 1 << 20 is 1048576 bytes.
constexpr size_t kLargeFileBytes = size_t(1) << 20;

// Bytes whose order shows: a block sent twice or left out changes them.
std::string LargeFileContent() {
    std::string bytes(kLargeFileBytes, '\0');
    // i * 131 alone repeats every 256 bytes (i = 0 gives 0, 1 gives 131, 2 gives 262 & 0xff = 6,
    // 256 gives 0 again); the i / 4093 term adds 1 every 4093 bytes, so a block repeated or
    // skipped at a 256-byte step still changes the content.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 4093) & 0xff);
    return bytes;
}
// Only the server key is written under this phrase; the client keys are written without one.
constexpr const char* kPassPhrase = "correct horse battery";
// The one line of a refused handshake.
const std::string kRefused = "socket_manager: TLS handshake with 127.0.0.1 refused: ";

// All files of one test program's run, made once.
struct Pki {
    // Held by the Pki, so every generated file goes when the static Pki is destroyed at exit.
    TempDir dir;
    std::string root, trust, ca, serverCert, serverKey, rsaServerCert;
    struct Client {
        std::string cert, key;
    };
    Client caSigned, trusted, untrusted, expired, slashName, unstructured, lineBreakName;

    // The CA comes first because the server certificate and the CA-signed client are issued with
    // its certificate and key.
    Pki() {
        root = dir.Path() + "www/";
        trust = dir.Path() + "trust/";
        dir.Write("www/index.html", kIndex);
        dir.Write("www/large.bin", LargeFileContent());
        // Writing a file creates trust/ through create_directories, before MakeClient writes
        // copies into it.
        dir.Write("trust/.keep", "");

        KeyPtr caKey = NewKey();
        CertProfile caProfile{"Glasspane Test CA", ""};
        caProfile.authority = true;
        CertPtr caCert = NewCertificate(caProfile, caKey.get(), nullptr, nullptr);
        ca = dir.Path() + "ca.pem";
        WriteCertificate(caCert.get(), ca);

        KeyPtr serverKeyPair = NewKey();
        CertPtr server = NewCertificate({"localhost", "", 2}, serverKeyPair.get(), caCert.get(), caKey.get());
        serverCert = dir.Path() + "server_cert.pem";
        serverKey = dir.Path() + "server_key.pem";
        WriteCertificate(server.get(), serverCert);
        // Settings passes the same phrase, so the server can read this key.
        WriteKey(serverKeyPair.get(), serverKey, kPassPhrase);
        // Same subject, other key type: belongs to no key we have.
        KeyPtr rsa = NewKey(KeyKind::Rsa);
        CertPtr rsaServer = NewCertificate({"localhost", "", 3}, rsa.get(), caCert.get(), caKey.get());
        rsaServerCert = dir.Path() + "rsa_server_cert.pem";
        WriteCertificate(rsaServer.get(), rsaServerCert);

        caSigned = MakeClient("signed", {"signed-client", "", 10}, caCert.get(), caKey.get(), false);
        // A null issuer and key make a self-signed certificate; storeCopy puts a copy into the
        // trust folder, which only alice, old and carol get.
        trusted = MakeClient("alice", {"alice", "", 11}, nullptr, nullptr, true);
        untrusted = MakeClient("mallory", {"mallory", "", 12}, nullptr, nullptr, false);
        expired = MakeClient("old", {"old", "", 13, -7200, -3600}, nullptr, nullptr, true);
        // Its copy is named after the unstructuredName, carol, not after its common name.
        unstructured = MakeClient("carol", {"ignored-cn", "carol", 14}, nullptr, nullptr, true);
        // Its copy sits where the name would lead outside the trust folder.
        slashName = MakeClient("slash", {"../bob", "", 15}, nullptr, nullptr, false);
        // The copy of the certificate just made sits at the folder's top: trust + "../bob" +
        // "_cert.pem" is trust/../bob_cert.pem, which is this very file.
        WriteCertificate(LoadLast(), dir.Path() + "bob_cert.pem");
        // A name that would write a forged line of its own into the log.
        lineBreakName = MakeClient("linebreak", {"eve\r\nforged line", "", 16}, nullptr, nullptr, false);
    }

    // Keeps the certificate in last_ so LoadLast can reach it after the call; the key object is
    // freed on return, having been written.
    Client MakeClient(const std::string& file, const CertProfile& profile, X509* issuer, EVP_PKEY* issuerKey,
                      bool storeCopy) {
        KeyPtr key = NewKey();
        last_ = NewCertificate(profile, key.get(), issuer, issuerKey);
        Client client{dir.Path() + file + "_client.pem", dir.Path() + file + "_client_key.pem"};
        WriteCertificate(last_.get(), client.cert);
        WriteKey(key.get(), client.key);
        if (storeCopy) {
            // The copy's name is the unstructuredName when set, else the common name: carol gives
            // trust/carol_cert.pem, alice gives trust/alice_cert.pem.
            const std::string name = profile.unstructuredName.empty() ? profile.commonName : profile.unstructuredName;
            WriteCertificate(last_.get(), trust + name + "_cert.pem");
        }
        return client;
    }
    X509* LoadLast() { return last_.get(); }

    // Everything the server needs from this run's files; tests copy it and change single entries.
    docroot_settings Settings() const {
        docroot_settings settings;
        settings.documentRoot = root;
        settings.certificateFile = serverCert;
        settings.privateKeyFile = serverKey;
        settings.passPhrase = kPassPhrase;
        settings.caFile = ca;
        settings.trustFolder = trust;
        return settings;
    }

private:
    CertPtr last_;
};

// Both statics are made once, on the first call, so SIGPIPE is ignored before any client of the
// tests connects.
Pki& TestPki() {
    // A refused client's own writes meet a closed connection.
    static const bool pipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    static Pki pki;
    // Checked on every call so each test that uses the files reports a failed signal setup.
    EXPECT_TRUE(pipeIgnored);
    return pki;
}

// Deleters so the library objects are freed by unique_ptr on every way out of a test.
struct ContextFree {
    void operator()(SSL_CTX* c) const noexcept { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const noexcept { SSL_free(s); }
};

// Requests over one TLS connection with the given client certificate (none
// when null), each sent after the answer to the one before. The answers, or
// empty when the server refused the connection.
std::string TlsFetch(uint16_t port, const Pki::Client* client,
                     std::initializer_list<std::string> requests = {"GET / HTTP/1.1\r\n\r\n"}, int maxVersion = 0) {
    // A fresh client context per call, so no session is shared between calls.
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (maxVersion != 0) {
        // Old protocol versions need the lowest security level on this side.
        SSL_CTX_set_security_level(context.get(), 0);
        // A minimum of 0 leaves the lowest version the library supports, so only the maximum
        // limits the offer.
        SSL_CTX_set_min_proto_version(context.get(), 0);
        SSL_CTX_set_max_proto_version(context.get(), maxVersion);
    }
    // The server's certificate is checked against the test CA; a failed check makes SSL_connect
    // fail and the answer stay empty.
    SSL_CTX_load_verify_locations(context.get(), TestPki().ca.c_str(), nullptr);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    if (client) {
        EXPECT_EQ(SSL_CTX_use_certificate_file(context.get(), client->cert.c_str(), SSL_FILETYPE_PEM), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context.get(), client->key.c_str(), SSL_FILETYPE_PEM), 1);
    }
    // When connecting fails the descriptor is empty and the handshake fails, giving an empty
    // result.
    auto fd = ConnectLoopback(port);
    // With a 5 s receive time-out a server that stops talking makes SSL_read fail instead of
    // blocking the test.
    timeval timeout{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
    SSL_set_fd(ssl.get(), fd.get());
    std::string answers;
    if (SSL_connect(ssl.get()) == 1) {
        for (const std::string& request : requests) {
            if (SSL_write(ssl.get(), request.data(), int(request.size())) <= 0) break;
            std::string answer;
            char buffer[4096];
            int n;
            while ((n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0) {
                answer.append(buffer, size_t(n));
                auto response = ParseResponse(answer);
                // The read stops once the body has Content-Length bytes, so the next request can
                // go out on the open connection; the "0" prefix makes a missing field parse as 0
                // instead of stoul throwing on an empty text ("25" becomes "025", still 25).
                if (response && response->body.size() >= std::stoul("0" + response->Field("Content-Length"))) break;
            }
            answers += answer;
            // A failed or closed read ends the exchange; no further requests are sent.
            if (n <= 0) break;
        }
    }
    // Clears what failed calls left in the thread's error queue, so later calls in the same thread
    // don't see it.
    ERR_clear_error();
    return answers;
}

class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<docroot_https_manager>(TestPki().Settings());
        // Port 0 lets the system pick a free port, which GetPort reports afterwards.
        server_->Listen(0, &log_, 0x7fffffff);
        port_ = server_->GetPort();
    }
    // Stopping again in a test that already stopped is expected to log nothing new (see
    // StoppingLogsTheStatisticsBlockOnce).
    void TearDown() override { server_->StopListening(); }

    memory_log log_;
    std::unique_ptr<docroot_https_manager> server_;
    uint16_t port_ = 0;
};

// One client certificate and whether the server should answer it.
struct ClientCase {
    const char* name;
    const Pki::Client* client;
    bool served;
};

// Refusals that the log has told: each line one refusal, each summary the
// number it names.
size_t ToldRefusals(const memory_log& log) {
    // A summary line adds the number before " more TLS handshakes refused (": rfind from at - 1
    // finds the blank before that number, so "... 5 more TLS handshakes refused (" adds 5.
    size_t told = 0;
    const std::string more = " more TLS handshakes refused (";
    for (const std::string& line : log.Lines()) {
        if (line.rfind(kRefused, 0) == 0) ++told;
        const size_t at = line.find(more);
        if (at != std::string::npos) told += std::stoul(line.substr(line.rfind(' ', at - 1) + 1));
    }
    return told;
}

TEST_F(Tls, ClientCertificatesAreServedOrRefusedAsTheTableSays) {
    const Pki& pki = TestPki();
    const ClientCase cases[] = {
        {"issued by the CA", &pki.caSigned, true},
        // The callback lets these through; the verification result checked
        // after the handshake still refuses them.
        {"self-signed with its copy in the trust folder", &pki.trusted, false},
        {"name from the unstructuredName entry", &pki.unstructured, false},
        {"self-signed without a copy", &pki.untrusted, false},
        {"copy stored but expired", &pki.expired, false},
        {"name with a slash opens no file", &pki.slashName, false},
        {"name with a line break opens no file", &pki.lineBreakName, false},
    };
    // Counts the refusals this table expects, to compare with what the log told.
    size_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = TlsFetch(port_, c.client);
        if (c.served) {
            auto response = ParseResponse(answer);
            ASSERT_TRUE(response) << answer << log_.All();
            EXPECT_EQ(response->statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(response->body, kIndex);
        } else {
            EXPECT_EQ(answer, "");
            ++refused;
        }
    }
    // Counted after stopping the listener, when the test expects every refusal to have been told.
    server_->StopListening();
    EXPECT_EQ(ToldRefusals(log_), refused) << log_.All();
    // At least one line carries the refusal from the verification result checked after the
    // handshake.
    EXPECT_NE(log_.All().find("refused: client certificate refused: "), std::string::npos)
        << "the verification result's refusals" << log_.All();
    for (const std::string& line : log_.Lines()) {
        if (line.find("TLS handshake") == std::string::npos) continue;
        // One line each; the client's text never starts a line of its own.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
}

// A peer presenting a new certificate every time can't wipe the log: the
// refusals of a cause are counted, and told one line per interval.
TEST_F(Tls, RefusalsWithEverNewSubjectsAreSummarisedByCause) {
    // Four causes of refusal sent ten rounds each, each certificate with a subject of its own.
    const Pki& pki = TestPki();
    const Pki::Client* refusedClients[] = {&pki.untrusted, &pki.slashName, &pki.lineBreakName, &pki.expired};
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round)
        for (const Pki::Client* client : refusedClients) EXPECT_EQ(TlsFetch(port_, client), "");
    const size_t lines = log_.Count(kRefused);
    // Ten rounds of four clients must not give forty lines.
    EXPECT_LE(lines, 3u) << "one per cause, whatever the subject" << log_.All();
    server_->StopListening();
    // Still every refusal accounted for: 10 × 4 = 40, in single lines plus the numbers the
    // summaries give.
    EXPECT_EQ(ToldRefusals(log_), size_t(kRounds) * std::size(refusedClients)) << log_.All();
    // A summary names the last refused peer and its subject.
    EXPECT_NE(log_.All().find(", the last from 127.0.0.1, subject "), std::string::npos) << log_.All();
}

TEST_F(Tls, ClientWithoutCertificateFailsTheHandshake) {
    EXPECT_EQ(TlsFetch(port_, nullptr), "");
    // The log line may follow the client's failure, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return log_.Count(kRefused) == 1; }));
    EXPECT_EQ(log_.Count(kRefused + "peer did not return a certificate\n"), 1u) << log_.All();
    // A handshake that fails never reaches the pool.
    EXPECT_EQ(server_->PoolSize(), 0u) << "no thread was involved";
}

TEST_F(Tls, OnlyTls12AndNewerAreOffered) {
    // A client capped at TLS 1.1 gets no answer; the same client capped at 1.2 is served.
    EXPECT_EQ(TlsFetch(port_, &TestPki().caSigned, {"GET / HTTP/1.1\r\n\r\n"}, TLS1_1_VERSION), "");
    EXPECT_TRUE(WaitFor([&] { return log_.Count(kRefused) == 1; })) << log_.All();
    const std::string answer = TlsFetch(port_, &TestPki().caSigned, {"GET / HTTP/1.1\r\n\r\n"}, TLS1_2_VERSION);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

// The server reads these bytes as a TLS handshake and refuses it, so no HTTP text comes back.
TEST_F(Tls, PlainHttpRequestGetsNoHttpAnswer) {
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(SendText(client.get(), "GET / HTTP/1.1\r\n\r\n"));
    const std::string answer = ReadUntilClose(client.get());
    EXPECT_EQ(answer.find("HTTP/"), std::string::npos) << answer;
    EXPECT_TRUE(WaitFor([&] { return log_.Count(kRefused) == 1; }));
}

TEST_F(Tls, KeepAliveServesASecondRequestOverTls) {
    const std::string first = "GET / HTTP/1.1\r\n\r\n";
    // The second request asks for a close, so the server ends the connection after it.
    const std::string answers =
        TlsFetch(port_, &TestPki().caSigned, {first, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"});
    // ParseResponse puts the second response into the first's body; only the first's fields are
    // looked at here.
    auto response = ParseResponse(answers);
    ASSERT_TRUE(response) << answers;
    EXPECT_EQ(response->Field("Connection"), "keep-alive");
    // Searching from 1 skips the status line at the very start and finds the second response.
    const size_t second = answers.find("HTTP/1.1 200 OK", 1);
    ASSERT_NE(second, std::string::npos) << answers;
    auto last = ParseResponse(std::string_view(answers).substr(second));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Field("Connection"), "close");
    EXPECT_EQ(last->body, kIndex);
}

// A file many times the unsent low-water mark leaves in records written
// whenever the socket takes more, whole and in order, twice on one connection.
TEST_F(Tls, LargeFilesArriveWholeOnOneConnection) {
    const std::string request = "GET /large.bin HTTP/1.1\r\n\r\n";
    // The same file twice on one connection: the second answer must start where the first ended.
    const std::string answers = TlsFetch(port_, &TestPki().caSigned, {request, request});
    const std::string expected = LargeFileContent();
    const size_t second = answers.find("HTTP/1.1 200 OK", 1);
    ASSERT_NE(second, std::string::npos) << answers.substr(0, 200);
    for (std::string_view one :
         {std::string_view(answers).substr(0, second), std::string_view(answers).substr(second)}) {
        auto response = ParseResponse(one);
        ASSERT_TRUE(response);
        // Compared with == so a mismatch doesn't print a megabyte; only the size is shown.
        EXPECT_TRUE(response->body == expected) << "a body of " << response->body.size() << " bytes differs";
    }
}

TEST_F(Tls, StoppingLogsTheStatisticsBlockOnce) {
    ASSERT_FALSE(TlsFetch(port_, &TestPki().caSigned).empty());
    server_->StopListening();
    server_->StopListening();
    EXPECT_EQ(log_.Count("socket_manager: TLS sessions: "), 1u);
    EXPECT_EQ(log_.Count(", 1 handshakes begun, 1 done, "), 1u) << log_.All();
}

// One client connection for the tests below that look at the TLS session
// itself: its version, cipher, resumption and closing.
class TlsClient {
public:
    // Default options leave version, cipher list and resumption to the library.
    struct options {
        int version = 0;               // only this version when set
        const char* ciphers = nullptr; // TLS 1.2 cipher list
        SSL_SESSION* resume = nullptr;
    };
    // context_ is declared first, so it exists before the socket and SSL object that use it.
    TlsClient(uint16_t port, const Pki::Client& client, const options& o) : context_(SSL_CTX_new(TLS_client_method())) {
        if (o.version != 0) {
            SSL_CTX_set_min_proto_version(context_.get(), o.version);
            SSL_CTX_set_max_proto_version(context_.get(), o.version);
        }
        // The cipher list applies to TLS 1.2 only; TLS 1.3 suites are set elsewhere in the
        // library.
        if (o.ciphers) SSL_CTX_set_cipher_list(context_.get(), o.ciphers);
        SSL_CTX_load_verify_locations(context_.get(), TestPki().ca.c_str(), nullptr);
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        SSL_CTX_use_certificate_file(context_.get(), client.cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context_.get(), client.key.c_str(), SSL_FILETYPE_PEM);
        fd_ = ConnectLoopback(port);
        timeval timeout{5, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ssl_.reset(SSL_new(context_.get()));
        SSL_set_fd(ssl_.get(), fd_.get());
        // A session given here is offered for resumption in the handshake.
        if (o.resume) SSL_set_session(ssl_.get(), o.resume);
        // Errors of a failed handshake are cleared so the tests check Connected instead.
        connected_ = SSL_connect(ssl_.get()) == 1;
        ERR_clear_error();
    }
    // Says goodbye, so that its session stays resumable.
    ~TlsClient() {
        // SSL_shutdown sends the closing message only after a handshake that succeeded.
        if (connected_) SSL_shutdown(ssl_.get());
        ERR_clear_error();
    }
    bool Connected() const { return connected_; }
    SSL* Ssl() const { return ssl_.get(); }
    // Sends one request and reads everything up to the server's close; the
    // result of the read that ended it is in LastRead.
    std::string Exchange(const std::string& request) {
        std::string answer;
        if (SSL_write(ssl_.get(), request.data(), int(request.size())) <= 0) return answer;
        char buffer[4096];
        int n;
        while ((n = SSL_read(ssl_.get(), buffer, sizeof buffer)) > 0) answer.append(buffer, size_t(n));
        // SSL_get_error of the read that ended the loop: SSL_ERROR_ZERO_RETURN means the server
        // sent its closing message before closing.
        lastRead_ = SSL_get_error(ssl_.get(), n);
        ERR_clear_error();
        return answer;
    }
    int LastRead() const { return lastRead_; }

private:
    // Members are destroyed in reverse order: the SSL object first, then the descriptor, then the
    // context.
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    platform::UniqueFd fd_;
    std::unique_ptr<SSL, SslFree> ssl_;
    bool connected_ = false;
    int lastRead_ = 0;
};

struct SessionFree {
    void operator()(SSL_SESSION* s) const noexcept { SSL_SESSION_free(s); }
};

// Browsers and HTTP libraries resume their sessions on every new connection.
TEST_F(Tls, SessionsAreResumedInBothVersions) {
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        std::unique_ptr<SSL_SESSION, SessionFree> session;
        {
            TlsClient first(port_, TestPki().caSigned, {version});
            ASSERT_TRUE(first.Connected());
            ASSERT_EQ(first.Exchange("GET / HTTP/1.1\r\nConnection: close\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
            // SSL_get1_session takes a reference of its own, so the session outlives the first
            // client.
            session.reset(SSL_get1_session(first.Ssl()));
            ASSERT_TRUE(session);
        }
        TlsClient second(port_, TestPki().caSigned, {version, nullptr, session.get()});
        ASSERT_TRUE(second.Connected()) << log_.All();
        // 1 when the server accepted the offered session instead of a full handshake.
        EXPECT_EQ(SSL_session_reused(second.Ssl()), 1);
        EXPECT_EQ(second.Exchange("GET / HTTP/1.1\r\nConnection: close\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u)
            << log_.All();
    }
}

// After a complete answer the server says it closes, so clients can tell a
// finished answer from a cut one.
TEST_F(Tls, AnswerEndsWithTheClosingMessage) {
    TlsClient client(port_, TestPki().caSigned, {});
    ASSERT_TRUE(client.Connected());
    const std::string answer = client.Exchange("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find(kIndex), std::string::npos);
    // A cut connection would give another result than SSL_ERROR_ZERO_RETURN.
    EXPECT_EQ(client.LastRead(), SSL_ERROR_ZERO_RETURN);
}

// TLS 1.2 offers forward secrecy and AEAD ciphers only, in the server's order.
TEST_F(Tls, OnlyForwardSecretAeadCiphersInTheServersOrder) {
    // chosen is matched as part of the negotiated name: the client lists CHACHA20 first, yet a
    // name containing AES128-GCM-SHA256 shows the server's order won.
    const struct {
        const char* ciphers;
        const char* chosen; // nullptr: refused
    } cases[] = {
        {"AES128-GCM-SHA256:AES256-SHA:AES128-SHA", nullptr},                               // static RSA key exchange
        {"ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384", nullptr}, // CBC
        {"ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256:"
         "ECDHE-RSA-AES128-GCM-SHA256",
         "AES128-GCM-SHA256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ciphers);
        // Each case forces TLS 1.2, where the cipher list applies.
        TlsClient client(port_, TestPki().caSigned, {TLS1_2_VERSION, c.ciphers});
        EXPECT_EQ(client.Connected(), c.chosen != nullptr);
        if (c.chosen) {
            EXPECT_NE(std::string(SSL_get_cipher_name(client.Ssl())).find(c.chosen), std::string::npos)
                << SSL_get_cipher_name(client.Ssl());
        }
    }
}

// A peer that goes away during the handshake, as browsers do when asked for
// a certificate the first time, is no failure of ours: no Error line.
TEST_F(Tls, PeerLeavingDuringTheHandshakeIsNoError) {
    {
        auto client = ConnectLoopback(port_);
        // Eleven bytes, then the client closes by leaving the block, the handshake unfinished.
        ASSERT_TRUE(SendText(client.get(), std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)));
    }
    { auto silent = ConnectLoopback(port_); }
    // Both closed connections are gone from the server before the log is checked.
    ASSERT_TRUE(WaitFor([&] { return server_->ConnectionCount() == 0; }));
    EXPECT_EQ(log_.Count(kRefused), 0u) << log_.All();
    // The server still serves a proper client afterwards.
    EXPECT_EQ(TlsFetch(port_, &TestPki().caSigned).rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST(TlsLimits, SilentPeerIsClosedAtTheHandshakeTimeout) {
    memory_log log;
    docroot_https_manager server(TestPki().Settings());
    cmlib::connection_limits limits;
    // 200 ms for the handshake; the silent client sends nothing at all.
    limits.handshakeMs = 200;
    server.SetLimits(limits);
    server.Listen(0, &log, 16);
    auto silent = ConnectLoopback(server.GetPort());
    // Closed well within the 5 s the client waits.
    EXPECT_TRUE(PeerClosed(silent.get(), 5000));
    EXPECT_EQ(server.PoolSize(), 0u) << "no thread was taken";
    EXPECT_EQ(TlsFetch(server.GetPort(), &TestPki().caSigned).rfind("HTTP/1.1 200 OK", 0), 0u);
}

// One broken setting, and the text the exception must start with.
struct ListenFailure {
    const char* name;
    std::string certificateFile;
    std::string passPhrase;
    const char* textStart;
};

TEST(TlsListen, FailuresThrowTheLibraryTextAndStartNothing) {
    const Pki& pki = TestPki();
    // Each case changes the certificate file or the pass phrase of otherwise working settings.
    const ListenFailure cases[] = {
        {"missing certificate file", pki.dir.Path() + "absent.pem", kPassPhrase,
         "Can't load server certificate (SSL_CTX_use_certificate_file)"},
        {"wrong pass phrase", pki.serverCert, "wrong", "Can't load server pk (SSL_CTX_use_PrivateKey_file)"},
        {"no pass phrase", pki.serverCert, "", "Can't load server pk (SSL_CTX_use_PrivateKey_file)"},
        {"key of another certificate", pki.rsaServerCert, kPassPhrase,
         "Private key does not match the certificate public key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        docroot_settings settings = pki.Settings();
        settings.certificateFile = c.certificateFile;
        settings.passPhrase = c.passPhrase;
        memory_log log;
        docroot_https_manager server(settings);
        try {
            // Expected to throw; reaching the next line means Listen succeeded.
            server.Listen(0, &log, 5);
            ADD_FAILURE() << "Listen succeeded";
        } catch (const cmlib::exception& e) {
            const std::string text = e.what();
            // rfind at position 0 tests that text starts with textStart.
            EXPECT_EQ(text.rfind(c.textStart, 0), 0u) << text;
            // Longer than the fixed start: the library's text is appended.
            EXPECT_GT(text.size(), std::string(c.textStart).size()) << "the library's text follows";
        }
        // A failed Listen leaves no running server behind.
        EXPECT_FALSE(server.IsRunning());
    }
}

TEST(TlsNames, OnlyPlainFileNamesReachTheTrustFolder) {
    for (const char* good : {"alice", "a.b", "name with blanks", "x-y_z"})
        EXPECT_TRUE(cmlib::tls::IsPlainFileName(good)) << good;
    for (const char* bad : {"", "a/b", "a\\b", "c:x", "..", "a..b", "../x", "a\nb", "a\rb", "a\tb", "a\x7f"})
        EXPECT_FALSE(cmlib::tls::IsPlainFileName(bad)) << bad;
    // Built with an explicit length of 3 so the NUL stays inside; a plain literal would end at it
    // and test only "a".
    EXPECT_FALSE(cmlib::tls::IsPlainFileName(std::string("a\0b", 3)));
}

} // namespace

/*
 * Tests reading documents from http URLs, served by an in-process loopback HTTP server, with TMP
 * pointed at a per-test folder. The tests expect QONreadFile to go through a temporary file under
 * TMP that is gone afterwards. If that file cannot be made, the read fails before any request.
 * They also check the messages for a missing document and a refused connection, and that a server
 * redirect cannot lead to a file URL.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "qon/qon.h"
#include "test_support.h"

namespace {

// A small HTTP/1.0 server on a loopback port of its own, serving fixed
// documents by path and 404 for anything else.
class http_server {
public:
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back. The
    // serving thread starts last, after fd_ and port_ are set.
    explicit http_server(std::map<std::string, std::string> files) : files_(std::move(files)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Setting stop_ and shutting down the listening socket makes the blocked accept fail, so serve
    // returns and join completes. The socket is closed only after the thread has finished.
    ~http_server() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }

private:
    // Handles one connection at a time. It reads until the blank line that ends the headers, then
    // answers with the document, a 302 for values starting with "redirect:", or a 404, and closes
    // the connection.
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                // On end of input or an error the loop stops, and whatever arrived is still
                // answered.
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            ++requests_;
            // Takes the path between the four-character method prefix and the next space, so "GET
            // /moved HTTP/1.0" gives "/moved".
            const std::string path = request.substr(4, request.find(' ', 4) - 4);
            auto it = files_.find(path);
            std::string response;
            if (it == files_.end()) {
                response = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
            } else if (it->second.rfind("redirect:", 0) == 0) {
                // The Location header is the value after the nine-character "redirect:" prefix.
                response = "HTTP/1.0 302 Found\r\nLocation: " + it->second.substr(9) +
                           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                           "\r\nConnection: close\r\n\r\n" + it->second;
            }
            for (std::size_t sent = 0; sent < response.size();) {
                // MSG_NOSIGNAL stops a client that hung up from raising SIGPIPE in the test
                // process. Partial sends resume from sent.
                const ssize_t n = ::send(c, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    std::map<std::string, std::string> files_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while the serving thread reads it.
    std::atomic<bool> stop_{false};
    // Atomic because the serving thread counts requests that the test thread reads.
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Points TMP at a folder of the test's own for the test's duration.
class tmp_env {
public:
    // Remembers whether TMP was set, so the destructor can restore the old value or remove the
    // variable.
    explicit tmp_env(const std::string& value) {
        if (const char* old = std::getenv("TMP")) old_ = old, had_ = true;
        ::setenv("TMP", value.c_str(), 1);
    }
    ~tmp_env() {
        if (had_)
            ::setenv("TMP", old_.c_str(), 1);
        else
            ::unsetenv("TMP");
    }

private:
    std::string old_;
    bool had_ = false;
};

// Builds a root with 5000 "entry" children, each with attribute i. QONwriteBuffer allocates the
// output through malloc_block, so the copy is followed by std::free.
std::string big_document() {
    qon::QonNode root("remote");
    for (int i = 0; i < 5000; ++i) root.addChildNode("entry")->setAttr("i", long(i));
    void* data = nullptr;
    unsigned size = 0;
    qon::QONwriteBuffer(data, size, root, qon_test::malloc_block);
    std::string doc(static_cast<char*>(data), size);
    std::free(data);
    return doc;
}

// True when p contains no entries at all.
bool empty_folder(const std::filesystem::path& p) {
    return std::filesystem::directory_iterator(p) == std::filesystem::directory_iterator();
}

// Three URLs reach one document: a plain path, the same path with backslash separators, and a 302
// redirect. After each read the TMP folder must be empty. The flat C entry points then read the
// same URL, and the node is freed with _FreeQonNode.
TEST(QonUrl, ReadsADocumentOverHttpThroughAFileThatDisappears) {
    const std::string doc = big_document();
    http_server server({{"/docs/config.qon", doc}, {"/moved", "redirect:/docs/config.qon"}});
    qon_test::temp_dir tmp;
    tmp_env env(tmp.path().string());
    for (const std::string& url :
         {server.url("/docs/config.qon"), server.url("\\docs\\config.qon"), server.url("/moved")}) {
        qon::QonNode root;
        qon::QONreadFile(url.c_str(), root);
        EXPECT_STREQ(root.name(), "remote") << url;
        ASSERT_EQ(root.nodeCount(), 5000u) << url;
        EXPECT_STREQ(root.getChildNode(4999)->getAttr("i", nullptr), "4999");
        EXPECT_TRUE(empty_folder(tmp.path())) << "the temporary file must be gone";
    }
    qon::QonNode* flat = _ReadQonNodeA(server.url("/docs/config.qon").c_str());
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(_GetNodeCount(flat), 5000u);
    _FreeQonNode(flat);
}

TEST(QonUrl, MissingDocumentAndUnreachableServerCannotBeOpened) {
    http_server server({});
    qon_test::temp_dir tmp;
    tmp_env env(tmp.path().string());

    // A bound socket that never listens refuses connections on its port.
    const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port is read back from the bound but never-listening socket, so connections to it are
    // refused.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x.qon";

    struct Case {
        std::string url;
        const char* reason; // as the XML reader names it
    };
    for (const Case& c :
         {Case{server.url("/missing.qon"), "No such file or directory"}, Case{unreachable, "Connection refused"}}) {
        const std::string& url = c.url;
        qon::QonNode xmlRoot;
        errno = 0;
        try {
            qon::XMLreadFile(url.c_str(), xmlRoot);
            ADD_FAILURE() << "no XML error for " << url;
        } catch (const qon::qon_error& e) {
            // The XML reader's message ends with the system's reason text.
            EXPECT_EQ(std::string(e.what()), "XMLreadFile -- Unable to open file `" + url + "': " + c.reason);
        }
        qon::QonNode root("kept?");
        try {
            qon::QONreadFile(url.c_str(), root);
            ADD_FAILURE() << "no error for " << url;
        } catch (const qon::qon_error& e) {
            // The QON reader's message names only the URL.
            EXPECT_EQ(std::string(e.what()), "QONreadFile() -- Cannot open file " + url);
        }
        // The root named "kept?" is emptied even though the open failed.
        EXPECT_STREQ(root.name(), "");
        EXPECT_EQ(_ReadQonNodeA(url.c_str()), nullptr);
    }
    ::close(closed);
    // Only the missing-document URL reaches the server, once for each reader, which makes at least
    // two requests.
    EXPECT_GE(server.requests(), 2);
    EXPECT_TRUE(empty_folder(tmp.path()));
}

// TMP names a folder that does not exist, so the temporary file cannot be created. Zero requests
// show that the file is made before any connection.
TEST(QonUrl, TemporaryFileGoesWhereTmpPoints) {
    const std::string doc = big_document();
    http_server server({{"/d.qon", doc}});
    qon_test::temp_dir tmp;
    tmp_env env((tmp.path() / "does-not-exist").string());
    qon::QonNode root;
    const std::string url = server.url("/d.qon");
    try {
        qon::QONreadFile(url.c_str(), root);
        ADD_FAILURE() << "the temporary file cannot be made, so the read must fail";
    } catch (const qon::qon_error& e) {
        EXPECT_EQ(std::string(e.what()), "QONreadFile() -- Cannot open file " + url);
    }
    EXPECT_EQ(server.requests(), 0);
}

// A redirect to a file URL must throw, while a file URL passed in directly by the caller reads
// normally.
TEST(QonUrl, ServerCannotRedirectOntoLocalFiles) {
    qon_test::temp_dir dir;
    qon::QonNode local("secret");
    const std::string path = dir.file("local.qon");
    qon::QONwriteFile(path.c_str(), local);
    http_server server({{"/jump", "redirect:file://" + path}});
    tmp_env env(dir.path().string());
    qon::QonNode root;
    EXPECT_THROW(qon::QONreadFile(server.url("/jump").c_str(), root), qon::qon_error);
    // A file URL given by the caller is allowed.
    qon::QONreadFile(("file://" + path).c_str(), root);
    EXPECT_STREQ(root.name(), "secret");
}

} // namespace

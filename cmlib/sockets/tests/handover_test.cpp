// A handler takes a connection out of the socket core for good: after its
// answer (or instead of one) the connection, its TLS session and the bytes
// read ahead go to the taker, and the core no longer touches it.
#include "cmlib/sockets/sl_server.h"
#include "cmlib/sockets/testing/memory_log.h"
#include "cmlib/sockets/tests/test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

using namespace sockets_test;
using cmlib::testing::memory_log;

namespace {

struct taken_slot {
    std::mutex lock;
    std::optional<cmlib::connection> taken;
};

class taking_thr final : public cmlib::http_socket_thr {
public:
    taking_thr(cmlib::socket_manager* owner, std::shared_ptr<taken_slot> slot)
        : http_socket_thr(owner), slot_(std::move(slot)) {}
    const std::string& GetDocumentRoot() override { return root_; }
    const std::string& GetServerName() override { return name_; }

protected:
    void Respond(cmlib::http_header& header, bool sendBody) override {
        if (header.url != "take") {
            http_socket_thr::Respond(header, sendBody);
            return;
        }
        // A header of the taker's own kind: no length, the body follows for ever.
        Answer().head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        HandOverConnection([slot = slot_](cmlib::connection c) {
            std::lock_guard guard(slot->lock);
            slot->taken = std::move(c);
        });
    }

private:
    std::shared_ptr<taken_slot> slot_;
    std::string root_ = "/nonexistent/", name_ = "handover test";
};

class taking_manager final : public cmlib::http_socket_manager {
public:
    explicit taking_manager(std::shared_ptr<taken_slot> slot) : slot_(std::move(slot)) {}
    ~taking_manager() override { StopListeningIfActive(); }

protected:
    std::unique_ptr<cmlib::socket_thr> CreateThread() override { return std::make_unique<taking_thr>(this, slot_); }

private:
    std::shared_ptr<taken_slot> slot_;
};

TEST(SocketHandOver, TakenConnectionLeavesTheCoreWithItsBytesAndStaysCounted) {
    memory_log log;
    auto slot = std::make_shared<taken_slot>();
    taking_manager manager(slot);
    manager.Listen(0, &log, 16);
    auto client = ConnectLoopback(manager.GetPort());
    ASSERT_TRUE(SendText(client.get(), "GET /take HTTP/1.1\r\n\r\nahead"));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard guard(slot->lock);
        return slot->taken.has_value();
    }));
    std::lock_guard guard(slot->lock);
    cmlib::connection& taken = *slot->taken;
    EXPECT_EQ(taken.input, "ahead") << "what the client sent after the request goes with it";
    EXPECT_STREQ(taken.Peer(), "127.0.0.1");
    EXPECT_EQ(manager.ConnectionCount(), 1u) << "counted against its address until closed";
    const std::string part = "part one\n";
    ASSERT_EQ(::send(taken.Socket(), part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
    std::string seen;
    ASSERT_TRUE(WaitFor([&] {
        char buffer[256];
        const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) seen.append(buffer, size_t(n));
        return seen.find(part) != std::string::npos;
    }));
    EXPECT_EQ(seen, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + part)
        << "the core's answer, then the taker's";
    // The core's keep-alive deadline no longer applies, nor does its stop.
    manager.StopListening();
    EXPECT_FALSE(PeerClosed(client.get(), 100));
    taken.Close();
    EXPECT_EQ(manager.ConnectionCount(), 0u);
    EXPECT_TRUE(PeerClosed(client.get(), 1000));
}

} // namespace

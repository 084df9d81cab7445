// A connection thread that outlives its listener: a request still being
// answered when the listener stops and is deleted.
#include "cmlib/sockets/sl_server.h"
#include "cmlib/sockets/testing/memory_log.h"
#include "cmlib/sockets/tests/test_support.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace sockets_test;
using cmlib::testing::memory_log;

namespace {

// Holds an answer back until the test lets it go.
struct answer_gate {
    platform::Event entered{platform::ResetMode::Manual};
    platform::Event released{platform::ResetMode::Manual};
};

// Keeps copies of what it needs: the manager may be gone before it ends.
class slow_thr final : public cmlib::http_socket_thr {
public:
    slow_thr(cmlib::socket_manager* owner, std::shared_ptr<answer_gate> gate, std::string documentRoot)
        : http_socket_thr(owner), gate_(std::move(gate)), documentRoot_(std::move(documentRoot)) {}

    const std::string& GetDocumentRoot() override { return documentRoot_; }
    const std::string& GetServerName() override { return serverName_; }

protected:
    void Respond(cmlib::http_header& header, bool sendBody) override {
        gate_->entered.Set();
        gate_->released.Wait(-1);
        http_socket_thr::Respond(header, sendBody);
    }

private:
    std::shared_ptr<answer_gate> gate_;
    std::string documentRoot_;
    std::string serverName_ = "late thread test";
};

class slow_manager final : public cmlib::http_socket_manager {
public:
    slow_manager(std::shared_ptr<answer_gate> gate, std::string documentRoot)
        : gate_(std::move(gate)), documentRoot_(std::move(documentRoot)) {}
    ~slow_manager() override { StopListeningIfActive(); }

protected:
    std::unique_ptr<cmlib::socket_thr> CreateThread() override {
        return std::make_unique<slow_thr>(this, gate_, documentRoot_);
    }

private:
    std::shared_ptr<answer_gate> gate_;
    std::string documentRoot_;
};

// The pool gives the thread up after its stop time-out and the listener is
// deleted; when the answer finally ends, the thread must not return itself to
// the deleted pool (the sanitizer build reports any such access).
TEST(SocketLateThread, AnswerEndingAfterTheListenerWasDeletedLeavesThePoolAlone) {
    memory_log log; // outlives the thread, as the process log does
    TempDir dir;
    dir.Write("index.html", "<html>index</html>");
    auto gate = std::make_shared<answer_gate>();
    std::weak_ptr<answer_gate> threadsGate = gate;
    auto manager = std::make_unique<slow_manager>(gate, dir.Path());
    gate.reset(); // held by the manager and its handlers only
    manager->Listen(0, &log, 16);

    auto client = ConnectLoopback(manager->GetPort());
    ASSERT_TRUE(client);
    ASSERT_TRUE(SendText(client.get(), "GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(threadsGate.lock()->entered.Wait(5000));

    manager->StopListening();
    EXPECT_EQ(manager->PoolSize(), 0u);
    manager.reset();
    threadsGate.lock()->released.Set();

    // The thread ends and deletes its handler, with the gate it holds; its
    // answer goes nowhere.
    EXPECT_TRUE(WaitFor([&] { return threadsGate.expired(); }, 10000));
    EXPECT_TRUE(PeerClosed(client.get(), 1000));
}

} // namespace

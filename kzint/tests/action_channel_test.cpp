// The action channel over real sockets: the tray instance's receiver on a
// Qt event loop, the command's hand-over on a thread of its own.
#include "kzhook/hook_settings.h"
#include "kzint/app/action_receiver.h"
#include "kzint/handover/capture_command.h"
#include "kzint/tests/event_pump.h"
#include "platform/abstract_socket.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/scratch_registry.h"
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

using namespace std::chrono_literals;
using kzint::CaptureAction;
using kzint::HandOverResult;
using kzint_test::Pump;

namespace {

QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "action_channel_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

constexpr int kTimeoutMs = 300;

class ActionChannel : public testing::Test {
protected:
    // Each test has a display name of its own, so that its socket is its own.
    void SetUp() override {
        Application();
        ::setenv("DISPLAY", ("gp-actions-" + platform::NewUuidText() + ":1").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("DISPLAY"); }

    std::unique_ptr<kzint::ActionReceiver> Receiver(int timeoutMs = kTimeoutMs, size_t maxPeers = 4) {
        auto receiver = std::make_unique<kzint::ActionReceiver>([this](const CaptureAction& a) { ran_.push_back(a); },
                                                                timeoutMs, maxPeers);
        EXPECT_TRUE(receiver->Listening());
        return receiver;
    }
    // The command's side, while this thread runs the receiver's event loop.
    HandOverResult HandOverPumping(const CaptureAction& action) {
        auto result = std::async(std::launch::async, [&] { return kzint::HandOver(action, kTimeoutMs); });
        Pump([&] { return result.wait_for(0s) == std::future_status::ready; }, 5s);
        return result.get();
    }
    // A peer that sends these bytes as its message; what it hears back ("" when closed unanswered).
    static std::string RawPeer(const std::string& bytes) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        const Address address = AddressOfChannel();
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0)
            return "no listener";
        if (!bytes.empty()) (void)::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char answer[8];
        pollfd watched{fd.get(), POLLIN, 0};
        if (::poll(&watched, 1, 5000) != 1) return "no end";
        const ssize_t got = ::recv(fd.get(), answer, sizeof answer, 0);
        return got > 0 ? std::string(answer, size_t(got)) : std::string();
    }
    struct Address {
        sockaddr_un address{};
        socklen_t length = 0;
    };
    static Address AddressOfChannel() {
        Address abstract;
        abstract.length = platform::AbstractSocketAddress(platform::NamedEvent::SocketName(kzint::ActionChannelName()),
                                                          abstract.address);
        return abstract;
    }

    std::vector<CaptureAction> ran_;
};

TEST_F(ActionChannel, AnActionOfThisUserIsAnsweredAndThenRun) {
    auto receiver = Receiver();
    const CaptureAction actions[] = {{CaptureAction::Target::Screen, "", CaptureAction::To::File},
                                     {CaptureAction::Target::Window, "", CaptureAction::To::Clipboard},
                                     {CaptureAction::Target::Output, std::string(64, 'o'), CaptureAction::To::Printer}};
    for (const CaptureAction& action : actions) {
        ran_.clear();
        EXPECT_EQ(HandOverPumping(action), HandOverResult::Accepted);
        ASSERT_TRUE(Pump([&] { return !ran_.empty(); }, 2s));
        EXPECT_EQ(ran_, std::vector<CaptureAction>{action});
    }
}

TEST_F(ActionChannel, WithoutAReceiverTheCommandKnowsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kzint::HandOver({}, kTimeoutMs), HandOverResult::NoInstance);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

// A listener that takes the connection and never answers: the command gives
// up after its time-out instead of hanging on a key press.
TEST_F(ActionChannel, AReceiverThatDoesNotAnswerIsWaitedForOnlyUntilTheTimeOut) {
    platform::UniqueFd silent = kzint::ListenForActions(4);
    ASSERT_TRUE(silent);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kzint::HandOver({}, kTimeoutMs), HandOverResult::NoAnswer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
}

// A tray instance that stopped, or never accepts, fills its backlog, where a
// connect waits until it is taken: the command still gives up within its
// time-out and reports it as it reports any instance that does not answer.
TEST_F(ActionChannel, AFullBacklogIsWaitedForOnlyUntilTheTimeOut) {
    platform::testing::ScratchRegistry registry("actions");
    auto key = platform::registry::Key::Create(platform::registry::Hive::CurrentUser, kzhook::kIntegrationKey);
    ASSERT_TRUE(key && key->Set(platform::registry::Value::Number("HandOverTimeoutMs", kTimeoutMs)));
    platform::UniqueFd stalled = kzint::ListenForActions(1);
    ASSERT_TRUE(stalled);
    const Address address = AddressOfChannel();
    std::vector<platform::UniqueFd> waiting;
    for (int i = 0; i < 64; ++i) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) break;
        waiting.push_back(std::move(fd));
    }
    ASSERT_LT(waiting.size(), 64u) << "the backlog never filled";

    const CaptureAction action{CaptureAction::Target::Screen, "", CaptureAction::To::File};
    auto handedOver = std::async(std::launch::async, [&] { return kzint::HandOver(action, kTimeoutMs); });
    auto commanded = std::async(std::launch::async, [&] { return kzint::RunCaptureWithoutToolkit(action); });
    const bool returned =
        handedOver.wait_for(5s) == std::future_status::ready && commanded.wait_for(1s) == std::future_status::ready;
    // Closing the listener wakes a connect that would otherwise wait for good.
    if (!returned) stalled.reset();
    ASSERT_TRUE(returned) << "a connect to a full backlog waited past the time-out";
    EXPECT_EQ(handedOver.get(), HandOverResult::NoAnswer);
    EXPECT_EQ(commanded.get(), std::optional<int>(1)) << "reported, not captured beside a sleeping instance";
}

// Malformed, truncated, oversized and silent peers are closed unanswered and
// run nothing; the receiver hears the next good peer.
TEST_F(ActionChannel, MalformedOrSilentPeersAreClosedWithoutAnAnswer) {
    auto receiver = Receiver();
    const std::string good = kzint::EncodeAction({});
    std::string badMagic = good, badTarget = good, badLength = good;
    badMagic[0] = 'X';
    badTarget[4] = 9;
    badLength[6] = char(65);
    for (const std::string& bytes :
         {badMagic, badTarget, badLength, good.substr(0, good.size() - 1), good + "x", std::string()}) {
        SCOPED_TRACE(bytes.size());
        auto heard = std::async(std::launch::async, [&] { return RawPeer(bytes); });
        Pump([&] { return heard.wait_for(0s) == std::future_status::ready; }, 5s);
        EXPECT_EQ(heard.get(), "");
    }
    Pump([] { return false; }, 100ms);
    EXPECT_TRUE(ran_.empty());
    EXPECT_EQ(HandOverPumping({}), HandOverResult::Accepted);
}

// Silent peers wait on deadlines of their own, not on the receiver's event
// loop: a hand-over right after more of them than the bound is answered
// within its own time-out, a fraction of theirs; beyond the bound the longest
// waiting are closed at once.
TEST_F(ActionChannel, SilentPeersHoldUpNeitherTheLoopNorTheNextHandOver) {
    constexpr size_t kBound = 3;
    constexpr size_t kSilent = 2 * kBound + 1;
    auto receiver = Receiver(10 * kTimeoutMs, kBound);
    const std::string name = platform::NamedEvent::SocketName(kzint::ActionChannelName());
    auto connecting = std::async(std::launch::async, [&] {
        std::vector<platform::UniqueFd> peers;
        for (size_t i = 0; i < kSilent; ++i) peers.push_back(platform::ConnectAbstract(name, SOCK_SEQPACKET, 5000));
        return peers;
    });
    ASSERT_TRUE(Pump([&] { return connecting.wait_for(0s) == std::future_status::ready; }, 10s));
    const std::vector<platform::UniqueFd> silent = connecting.get();
    auto closedByReceiver = [](const platform::UniqueFd& fd) {
        char byte;
        return fd && ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
    };
    auto closed = [&] { return std::count_if(silent.begin(), silent.end(), closedByReceiver); };
    EXPECT_TRUE(Pump([&] { return closed() == ptrdiff_t(kSilent - kBound); }, 2s)) << closed() << " closed";

    EXPECT_EQ(HandOverPumping({}), HandOverResult::Accepted);
    EXPECT_TRUE(Pump([&] { return ran_.size() == 1; }, 2s));
    EXPECT_FALSE(closedByReceiver(silent.back())) << "the newest silent one waits for its deadline";
    EXPECT_TRUE(Pump([&] { return closed() == ptrdiff_t(kSilent); }, 10s)) << "closed at their deadline";
}

// A command that gave up waiting has reported it and ended: the receiver,
// coming to its message later, captures nothing for it.
TEST_F(ActionChannel, AnActionWhoseCommandGaveUpIsNotRun) {
    auto receiver = Receiver();
    const std::string message = kzint::EncodeAction({});
    {
        platform::UniqueFd gaveUp = platform::ConnectAbstract(
            platform::NamedEvent::SocketName(kzint::ActionChannelName()), SOCK_SEQPACKET, kTimeoutMs);
        ASSERT_TRUE(gaveUp);
        ASSERT_EQ(::send(gaveUp.get(), message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
    }
    Pump([] { return false; }, 200ms);
    EXPECT_TRUE(ran_.empty());
    EXPECT_EQ(HandOverPumping({}), HandOverResult::Accepted);
}

// Abstract names are open to every local user: a process of another user
// that sends a well-formed action is closed unheard and captures nothing.
TEST_F(ActionChannel, APeerOfAnotherUserIsRefused) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "a peer of another user needs root to start";
    auto receiver = Receiver();
    const std::string message = kzint::EncodeAction({});
    const Address address = AddressOfChannel();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char heard = 'x'; // x: could not connect, c: closed unanswered, else the answer
        platform::UniqueFd fd;
        if (::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 &&
            (fd = platform::UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET, 0))) &&
            ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
            (void)::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
            pollfd watched{fd.get(), POLLIN, 0};
            char answer = 0;
            heard = ::poll(&watched, 1, 5000) == 1 && ::recv(fd.get(), &answer, 1, 0) == 1 ? answer : 'c';
        }
        (void)!::write(report[1], &heard, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char heard = 0;
    Pump(
        [&] {
            pollfd watched{report[0], POLLIN, 0};
            return ::poll(&watched, 1, 0) == 1;
        },
        10s);
    ASSERT_EQ(::read(report[0], &heard, 1), 1);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(heard, 'c');
    Pump([] { return false; }, 100ms);
    EXPECT_TRUE(ran_.empty());
}

} // namespace

// SendAll / ReceiveAll over a socket pair.
#include "cmlib/sockets/transfer.h"
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <thread>

using namespace cmlib;

namespace {

// Both ends of a connected Unix stream socket pair, so bytes sent on a arrive on b; socketpair
// fills fds only on success.
struct Pair {
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        a.reset(fds[0]);
        b.reset(fds[1]);
    }
    platform::UniqueFd a, b;
};

// A progress callback that always refuses: MoveAll calls it once with done 0 before any byte
// moves, so the transfer aborts at once.
bool Refuse(void*, int, uint64_t, uint64_t) { return false; }

TEST(Transfer, InvalidArgumentsAndARefusingCallback) {
    Pair pair;
    char byte = 'x';
    size_t received = 7;
    // Null data, zero length and kInvalidHandle are each rejected before any progress call or
    // socket call.
    EXPECT_EQ(SendAll(pair.a.get(), nullptr, 1, nullptr, nullptr, &PlainSocketSend), kTransferInvalidParameter);
    EXPECT_EQ(SendAll(pair.a.get(), &byte, 0, nullptr, nullptr, &PlainSocketSend), kTransferInvalidParameter);
    EXPECT_EQ(SendAll(kInvalidHandle, &byte, 1, nullptr, nullptr, &PlainSocketSend), kTransferInvalidParameter);
    EXPECT_EQ(SendAll(pair.a.get(), &byte, 1, nullptr, &Refuse, &PlainSocketSend), kTransferAborted);
    // ReceiveAll copies the count into received only when MoveAll returns 0, so an abort leaves
    // the caller's 7 untouched.
    EXPECT_EQ(ReceiveAll(pair.a.get(), &byte, 1, nullptr, &Refuse, &PlainSocketReceive, received), kTransferAborted);
    EXPECT_EQ(received, 7u) << "the count is filled only on success";
}

TEST(Transfer, ProgressSeesEveryStepAndReceiveStopsAtAnOrderlyClose) {
    Pair pair;
    const std::string text(100000, 'q');
    struct Seen {
        int calls = 0;
        uint64_t last = 0;
    } seen;
    // Returning false would abort SendAll, so the EXPECT_EQ on its result also checks that every
    // call reported sending with a total of 100000.
    auto track = [](void* context, int kind, uint64_t done, uint64_t total) {
        auto* s = static_cast<Seen*>(context);
        ++s->calls;
        s->last = done;
        return kind == kProgressSending && total == 100000;
    };
    std::thread reader([&] {
        // The buffer is twice the text, so only the peer's close can end the receive: recv returns
        // 0, PlainSocketReceive sets errno to 0, and MoveAll returns 0 with done at 100000.
        std::string got(200000, '\0');
        size_t received = 0;
        EXPECT_EQ(ReceiveAll(pair.b.get(), got.data(), got.size(), nullptr, nullptr, &PlainSocketReceive, received), 0);
        EXPECT_EQ(received, text.size()) << "ends at the close with what arrived";
    });
    EXPECT_EQ(SendAll(pair.a.get(), text.data(), text.size(), &seen, track, &PlainSocketSend), 0);
    ::shutdown(pair.a.get(), SHUT_WR);
    reader.join();
    // One call with done 0 before sending, then one after each send that moved bytes.
    EXPECT_GE(seen.calls, 2);
    EXPECT_EQ(seen.last, text.size());
}

TEST(Transfer, SendToAClosedPeerReturnsTheSystemError) {
    Pair pair;
    // With b closed, send on a fails with EPIPE; MSG_NOSIGNAL keeps SIGPIPE from ending the test.
    pair.b.reset();
    char byte = 'x';
    EXPECT_EQ(SendAll(pair.a.get(), &byte, 1, nullptr, nullptr, &PlainSocketSend), EPIPE);
}

} // namespace

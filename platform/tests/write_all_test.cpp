/*
 * Tests platform::WriteAll against a pipe. The first test fills the pipe so that a second thread's
 * large write blocks, signals that thread again and again through a handler installed without
 * SA_RESTART, and then drains the pipe to check that every payload byte arrives once, in order,
 * after the filler. The second test writes to a pipe with no reader while SIGPIPE is ignored, and
 * expects false with errno EPIPE. Each test puts back the signal action it replaced.
 */
#include "platform/write_all.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

void IgnoreSignal(int) {}

} // namespace

TEST(WriteAll, GoesOnWhenASignalInterruptsTheWrite) {
    // Without SA_RESTART a blocked write returns EINTR.
    struct sigaction interrupting {
    }, old{};
    interrupting.sa_handler = IgnoreSignal;
    sigemptyset(&interrupting.sa_mask);
    // The previous action is kept in old and restored once the pipe has been drained.
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &old), 0);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);

    // A full pipe blocks the writer before its first byte, so the signal
    // fails the write instead of cutting it short.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'f');
    size_t filled = 0;
    // Nonblocking writes go on until the pipe refuses more; filled counts the bytes already queued
    // ahead of the payload.
    for (ssize_t n; (n = write(fds[1], filler.data(), filler.size())) > 0;) filled += size_t(n);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);

    std::string payload(300000, '\0');
    // The pattern does not repeat every 256 bytes, so a chunk that is lost or repeated fails the
    // comparison; for example, i = 300 gives 2100 + 1 = 2101, stored as 53.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7 + i / 251);
    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = platform::WriteAll(fds[1], payload.data(), payload.size());
        close(fds[1]);
        done = true;
    });
    // The writer stays blocked on the full pipe while this loop runs, because nothing reads yet;
    // up to 20 signals 5 ms apart, ending early if the writer finishes.
    for (int i = 0; i < 20 && !done; ++i) {
        pthread_kill(writer.native_handle(), SIGUSR1);
        usleep(5000);
    }

    std::string received;
    char buffer[65536];
    // End of file comes only after the writer thread has closed fds[1].
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        received.append(buffer, size_t(n));
    }
    writer.join();
    close(fds[0]);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(written);
    ASSERT_EQ(received.size(), filled + payload.size());
    EXPECT_TRUE(received.compare(filled, payload.size(), payload) == 0);
}

TEST(WriteAll, ReportsAFailedWrite) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
    // errno is cleared so that EPIPE can only come from this call.
    errno = 0;
    EXPECT_FALSE(platform::WriteAll(fds[1], "x", 1));
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &old, nullptr);
    close(fds[1]);
}

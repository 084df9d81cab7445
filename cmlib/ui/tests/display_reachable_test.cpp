/*
 * Tests DisplayReachable against the process's display, with DISPLAY given as null, and against
 * SilentDisplay. SilentDisplay is a listening X socket that never accepts, so that case checks
 * that the wait bounds the call.
 */
#include "cmlib/ui/application_module.h"
#include "platform/testing/scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <random>
#include <string>

namespace {

using namespace std::chrono_literals;

// A display number whose socket accepts connections (the kernel queues them)
// and never answers, as a stopped X server's does.
class SilentDisplay {
public:
    SilentDisplay() {
        ::mkdir("/tmp/.X11-unix", 01777);
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 50 && fd_ < 0; ++attempt) {
            // Numbers from 2000 to 6999 are drawn at random, skipping any whose socket path
            // exists, to make clashes with real displays or parallel runs unlikely. After 50
            // failed tries, Name stays empty.
            const int number = 2000 + int(random() % 5000);
            path_ = "/tmp/.X11-unix/X" + std::to_string(number);
            if (::access(path_.c_str(), F_OK) == 0) continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Copying at most one byte less than sun_path leaves the zeroed last byte as the
            // terminator.
            path_.copy(address.sun_path, sizeof address.sun_path - 1);
            // The socket listens but never accepts: the kernel queues up to the backlog of
            // connects, so a client connects but never gets a reply.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
                fd_ = fd;
                name_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    const std::string& Name() const { return name_; }

private:
    int fd_ = -1;
    std::string path_, name_;
};

TEST(DisplayReachable, TheTestDisplayAnswers) { EXPECT_TRUE(cmlib::ui::DisplayReachable()); }

TEST(DisplayReachable, NoDisplayIsNotReachable) {
    const platform::testing::ScopedEnv display("DISPLAY", nullptr);
    EXPECT_FALSE(cmlib::ui::DisplayReachable());
}

TEST(DisplayReachable, ADisplayThatNeverAnswersIsGivenUpAtTheWait) {
    const SilentDisplay silent;
    ASSERT_FALSE(silent.Name().empty()) << "no free display number for the silent socket";
    const platform::testing::ScopedEnv display("DISPLAY", silent.Name());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cmlib::ui::DisplayReachable(300ms));
    // Without the wait it would hang here for good.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

} // namespace

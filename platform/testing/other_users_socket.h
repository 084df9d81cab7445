#pragma once
#include "platform/abstract_socket.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace platform::testing {

// A process of another user ("nobody") holding an abstract socket name that
// is not its own, as a local user squatting our name would: listening on it,
// or only bound to it. Making one needs root: Started() is false otherwise.
// The process is killed with the object.
class OtherUsersSocket {
public:
    enum class Holds { Listening, BoundOnly };

    explicit OtherUsersSocket(const std::string& socketName, Holds holds = Holds::Listening) {
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody) return;
        uid_ = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            char ok = 0;
            int fd = -1;
            if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid_) == 0 &&
                (fd = ::socket(AF_UNIX, SOCK_STREAM, 0)) >= 0) {
                sockaddr_un addr;
                const socklen_t len = AbstractSocketAddress(socketName, addr);
                ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                     (holds == Holds::BoundOnly || ::listen(fd, 4) == 0);
            }
            (void)!::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        started_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~OtherUsersSocket() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    OtherUsersSocket(const OtherUsersSocket&) = delete;
    OtherUsersSocket& operator=(const OtherUsersSocket&) = delete;

    bool Started() const noexcept { return started_; }
    pid_t Pid() const noexcept { return pid_; }
    uid_t Uid() const noexcept { return uid_; }

private:
    pid_t pid_ = -1;
    uid_t uid_ = uid_t(-1);
    bool started_ = false;
};

} // namespace platform::testing

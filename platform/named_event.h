#pragma once
#include "platform/abstract_socket.h"
#include "platform/event.h"
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// A named event shared between the processes of one user: an abstract UNIX
// stream socket whose name is the product prefix, the user id and the object
// name. Binding the name creates the event, the kernel frees it when the
// owner dies; another process sets it by connecting and sending one byte.
// Only peers of the same user (or root) can set it.
//
// Abstract names are open to every user: another user can bind this user's
// name first. Such a holder is told apart from a copy of our own by its
// credentials and is never taken for the event.
class NamedEvent final : public Waitable {
public:
    enum class Status { Created, AlreadyExists, HeldByOtherUser, Failed };

    // The process holding a name, as the kernel recorded it when it began
    // to listen.
    using Holder = SocketPeer;

    // Creates the event. On AlreadyExists (a process of this user holds the
    // name), HeldByOtherUser (a process of another user does, or one that
    // binds it and never listens, whose user can't be told: holder uid -1)
    // or Failed returns nullptr; *errorCode receives the errno of a failure,
    // *holder the process holding the name.
    static std::unique_ptr<NamedEvent> Create(std::string_view name, ResetMode mode, Status* status,
                                              int* errorCode = nullptr, Holder* holder = nullptr);
    ~NamedEvent() override;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    Event& State() noexcept { return state_; }
    int WaitFd() const noexcept override { return state_.WaitFd(); }
    bool Acquire() noexcept override { return state_.Acquire(); }

    // The socket name used for an object name in this user's namespace
    // (prefix and user id, the name's tail hashed when too long).
    static std::string SocketName(std::string_view name);

private:
    NamedEvent(UniqueFd listener, ResetMode mode);
    void AcceptLoop();

    UniqueFd listener_;
    Event state_;
    Event stop_{ResetMode::Manual};
    std::thread acceptor_;
};

// Sets the named event of another process of this user. False when no
// process owns that name (*errorCode ECONNREFUSED), when a process of another
// user holds it (EACCES; nothing is sent) or when the byte could not be sent.
// *holder receives the process holding the name.
bool SetNamedEvent(std::string_view name, int* errorCode = nullptr, NamedEvent::Holder* holder = nullptr);
// Whether some process owns the named event.
bool NamedEventExists(std::string_view name);
// The names of the events in this user's namespace that begin with prefix
// and have an owner now (whichever user that is).
std::vector<std::string> ListNamedEvents(std::string_view prefix);

} // namespace platform

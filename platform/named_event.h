#pragma once
#include "platform/event.h"
#include "platform/unique_fd.h"

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

// A named event shared between processes: an abstract UNIX stream socket whose
// name is the product prefix plus the object name. Binding the name creates
// the event, the kernel frees it when the owner dies; another process sets it
// by connecting and sending one byte. Only peers of the same user (or root)
// can set it.
class NamedEvent final : public Waitable {
public:
    enum class Status { Created, AlreadyExists, Failed };

    // Creates the event. On AlreadyExists or Failed returns nullptr; *errorCode
    // receives the errno of a failure. A name held by a process of another
    // user (not root) is a failure with EACCES, not an existing event.
    static std::unique_ptr<NamedEvent> Create(std::string_view name, ResetMode mode,
                                              Status* status, int* errorCode = nullptr);
    ~NamedEvent() override;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    Event& State() noexcept { return state_; }
    int WaitFd() const noexcept override { return state_.WaitFd(); }
    bool Acquire() noexcept override { return state_.Acquire(); }

    // The socket name used for an object name (prefix, hashed when too long).
    static std::string SocketName(std::string_view name);

private:
    NamedEvent(UniqueFd listener, ResetMode mode);
    void AcceptLoop();

    UniqueFd listener_;
    Event state_;
    Event stop_{ResetMode::Manual};
    std::thread acceptor_;
};

// Sets the named event of another process. False when no process owns that
// name (*errorCode ECONNREFUSED) or the byte could not be sent.
bool SetNamedEvent(std::string_view name, int* errorCode = nullptr);
// Whether some process owns the named event.
bool NamedEventExists(std::string_view name);

} // namespace platform

#pragma once
#include <exception>
#include <string>

namespace cmlib {

// The library's exception: construction failures of threads, events and sockets.
class exception : public std::exception {
public:
    explicit exception(std::string message) : message_(std::move(message)) {}
    ~exception() override = default;
    const char* what() const noexcept override { return message_.c_str(); }
    virtual void GetMessageText(std::string& out) const { out = message_; }
    [[noreturn]] virtual void Rethrow() const { throw exception(*this); }

private:
    std::string message_;
};

} // namespace cmlib

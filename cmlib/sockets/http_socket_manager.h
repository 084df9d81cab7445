#pragma once
#include "cmlib/sockets/http_protocol.h"
#include "cmlib/sockets/socket_manager.h"

namespace cmlib {

// The listener of an HTTP server; Base is socket_manager or openssl_manager.
// A connection reaches a thread once its request header is complete.
template <class Manager, class Thread, class Log, class Base>
class http_socket_managerT : public Base {
protected:
    bool RequestComplete(const connection& c) override { return http::HeaderEnd(c.input) != 0; }
};

template <class Manager, class Thread, class Log>
class http_socket_manager : public http_socket_managerT<Manager, Thread, Log, socket_manager<Manager, Thread, Log>> {};

} // namespace cmlib

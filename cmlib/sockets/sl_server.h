#pragma once
// The socket server templates: listener with its thread pool, connection
// thread and the HTTP layer.
#include "cmlib/sockets/http_header.h"
#include "cmlib/sockets/http_socket_manager.h"
#include "cmlib/sockets/http_socket_thr.h"
#include "cmlib/sockets/socket_manager.h"
#include "cmlib/sockets/socket_thr.h"
#include "cmlib/sockets/thread_pool.h"

namespace cmlib {

template <class Thread, class Header, class Log>
class http_socket_thr : public http_socket_thrT<Thread, Header, Log, socket_thr<Thread, Log>> {
public:
    using http_socket_thrT<Thread, Header, Log, socket_thr<Thread, Log>>::http_socket_thrT;
};

} // namespace cmlib

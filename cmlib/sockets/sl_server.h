#pragma once
// The socket server: listener with its event loop and thread pool, and the
// HTTP layer's handlers.
#include "cmlib/sockets/http_header.h"
#include "cmlib/sockets/http_socket_manager.h"
#include "cmlib/sockets/http_socket_thr.h"
#include "cmlib/sockets/socket_manager.h"
#include "cmlib/sockets/socket_thr.h"
#include "cmlib/sockets/thread_pool.h"

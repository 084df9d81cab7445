// Compiled, never linked: the process log class reaches the socket core
// through the bridge, as the remote screenshot service's log does.
#include "cmlib/log/glasspane_log.h"
#include "cmlib/sockets/openssl_server.h"
#include "cmlib/sockets/sl_server.h"

template class cmlib::socket_log_bridge<glasspane::CLog>;

namespace sockets_clog_check {

void Listen(cmlib::http_socket_manager& manager, glasspane::CLog& log) { manager.Listen(0, &log, 16); }

} // namespace sockets_clog_check

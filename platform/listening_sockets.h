#pragma once
#include <string>
#include <vector>

namespace platform {

// The names of the abstract UNIX stream sockets that listen now in this
// network namespace, whoever owns them, as /proc/net/unix lists them
// (without the leading NUL). Empty when the list can't be read.
std::vector<std::string> ListeningAbstractSocketNames();

} // namespace platform

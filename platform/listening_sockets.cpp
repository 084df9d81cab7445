#include "platform/listening_sockets.h"

#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {
// A listening socket's flag in /proc/net/unix (the kernel's __SO_ACCEPTCON).
constexpr unsigned long kAcceptingConnections = 1UL << 16;
} // namespace

std::vector<std::string> ListeningAbstractSocketNames() {
    std::vector<std::string> names;
    std::ifstream in("/proc/net/unix");
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        // "Num: RefCount Protocol Flags Type St Inode Path"; the path is the
        // rest of the line, an abstract one starting with '@'.
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode;
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode)) continue;
        if (fields.get() != ' ' || fields.peek() != '@') continue;
        if (!(std::strtoul(flags.c_str(), nullptr, 16) & kAcceptingConnections)) continue;
        if (std::strtoul(type.c_str(), nullptr, 16) != SOCK_STREAM) continue;
        std::string path;
        std::getline(fields, path);
        names.push_back(path.substr(1));
    }
    return names;
}

} // namespace platform

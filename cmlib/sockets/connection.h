#pragma once
// One accepted connection with everything that travels with it between the
// listener's waiting room and a connection thread: the socket, the TLS
// session, the bytes received but not yet used, and its place in the census.
#include "platform/unique_fd.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

struct ssl_st;

namespace cmlib {

// Counts the connections a listener holds, in all and per peer address.
// Shared with every connection, so that one closed by a thread that outlives
// its listener still finds it.
class connection_census {
public:
    // Counts a new connection unless one of the limits is reached.
    enum class admission { admitted, over_total, over_address };
    admission Enter(uint32_t address, size_t maxTotal, size_t maxPerAddress);
    void Leave(uint32_t address) noexcept;
    size_t Total() const;
    size_t OfAddress(uint32_t address) const;

private:
    mutable std::mutex lock_;
    size_t total_ = 0;
    std::unordered_map<uint32_t, size_t> perAddress_;
};

using tls_release = void (*)(ssl_st* session) noexcept;

class connection {
public:
    connection() = default;
    connection(platform::UniqueFd socket, uint32_t address, const char* peer,
               std::shared_ptr<connection_census> census);
    ~connection();
    connection(connection&& other) noexcept { *this = std::move(other); }
    connection& operator=(connection&& other) noexcept;
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    int Socket() const noexcept { return socket_.get(); }
    explicit operator bool() const noexcept { return bool(socket_); }
    const char* Peer() const noexcept { return peer_; }
    uint32_t Address() const noexcept { return address_; }

    // The TLS session, owned once set; release frees it without a closing message.
    ssl_st* Tls() const noexcept { return tls_; }
    void SetTls(ssl_st* session, tls_release release) noexcept;

    // Bytes received and not yet used; the next request starts at its front.
    std::string input;
    uint32_t context = 0; // from the listener's OnAccept

    // Gives up the socket and the TLS session without closing them (the
    // census still counts the connection until it is closed).
    platform::UniqueFd ReleaseSocket() noexcept { return std::move(socket_); }

    // Closes the socket and frees the TLS session at once.
    void Close() noexcept;

private:
    void Release() noexcept;

    platform::UniqueFd socket_;
    ssl_st* tls_ = nullptr;
    tls_release releaseTls_ = nullptr;
    uint32_t address_ = 0;
    char peer_[INET_ADDRSTRLEN] = {};
    std::shared_ptr<connection_census> census_;
};

} // namespace cmlib

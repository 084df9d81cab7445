/*
 * Counts open connections under one mutex, in all and per peer address. A connection carries an
 * accepted socket together with its TLS session, buffered input and census entry. A connection
 * built with a census leaves it once, in Release, which Close, the destructor and move assignment
 * all reach. A move hands the census pointer over, so the moved-from connection leaves nothing.
 */
#include "cmlib/sockets/connection.h"

#include <sys/socket.h>

#include <cstdio>
#include <utility>

namespace cmlib {

connection_census::admission connection_census::Enter(uint32_t address, size_t maxTotal, size_t maxPerAddress) {
    std::lock_guard guard(lock_);
    if (total_ >= maxTotal) return admission::over_total;
    size_t& ofAddress = perAddress_[address];
    if (ofAddress >= maxPerAddress) {
        // Reached with a zero count only when maxPerAddress is 0: the entry operator[] just made
        // is dropped, so refused addresses leave no entries.
        if (ofAddress == 0) perAddress_.erase(address);
        return admission::over_address;
    }
    ++ofAddress;
    ++total_;
    return admission::admitted;
}

void connection_census::Leave(uint32_t address) noexcept {
    std::lock_guard guard(lock_);
    auto found = perAddress_.find(address);
    // An unknown address changes nothing, so total_ drops only for a connection that was counted.
    if (found == perAddress_.end()) return;
    if (--found->second == 0) perAddress_.erase(found);
    --total_;
}

size_t connection_census::Total() const {
    std::lock_guard guard(lock_);
    return total_;
}

size_t connection_census::OfAddress(uint32_t address) const {
    std::lock_guard guard(lock_);
    auto found = perAddress_.find(address);
    return found == perAddress_.end() ? 0 : found->second;
}

connection::connection(platform::UniqueFd socket, uint32_t address, const char* peer,
                       std::shared_ptr<connection_census> census)
    : socket_(std::move(socket)), address_(address), census_(std::move(census)) {
    // snprintf cuts the peer text to INET_ADDRSTRLEN - 1 characters and always terminates it.
    std::snprintf(peer_, sizeof peer_, "%s", peer);
}

connection::~connection() { Release(); }

connection& connection::operator=(connection&& other) noexcept {
    if (this != &other) {
        // Release comes first, so this connection's own session, socket and census entry are given
        // up before other's take their place.
        Release();
        input = std::move(other.input);
        context = other.context;
        socket_ = std::move(other.socket_);
        tls_ = std::exchange(other.tls_, nullptr);
        releaseTls_ = other.releaseTls_;
        address_ = other.address_;
        std::snprintf(peer_, sizeof peer_, "%s", other.peer_);
        census_ = std::move(other.census_);
    }
    return *this;
}

void connection::SetTls(ssl_st* session, tls_release release) noexcept {
    // Setting a new session frees the one held before with the release function that came with it.
    if (tls_ && releaseTls_) releaseTls_(tls_);
    tls_ = session;
    releaseTls_ = release;
}

void connection::Close() noexcept { Release(); }

void connection::Release() noexcept {
    if (tls_ && releaseTls_) releaseTls_(tls_);
    tls_ = nullptr;
    if (socket_) {
        ::shutdown(socket_.get(), SHUT_RDWR);
        socket_.reset();
    }
    if (census_) {
        census_->Leave(address_);
        census_.reset();
    }
    input.clear();
}

} // namespace cmlib

#pragma once
#include <cstddef>
#include <cstdint>

namespace cmlib {

// What a listener lets its peers spend. Time-outs are in milliseconds; 0
// turns a time-out off (and keep-alive off for keepAliveMs).
struct connection_limits {
    uint32_t handshakeMs = 10000; // TLS handshake, from the accept on
    uint32_t headerMs = 10000;    // a whole request header, from its first byte
    uint32_t keepAliveMs = 15000; // idle between requests of one connection
    uint32_t bodyMs = 10000;      // a whole request body, from the end of its header
    uint32_t queueMs = 10000;     // a request waiting for a free thread; then 503
    // A whole answer must have left within sendMs; past that it goes on only
    // while the peer has taken it at minSendBytesPerSecond or more on average
    // (a 100 MB file to a 1 MB/s reader is fine, a reader that takes nothing
    // is closed after sendMs).
    uint32_t sendMs = 30000;
    uint32_t minSendBytesPerSecond = 65536;
    // Unsent bytes the kernel may queue per connection before the loop is told
    // to write more (TCP_NOTSENT_LOWAT), set once an answer is larger. A large
    // answer queued whole leaves the peer's reads to push it out, at twice
    // the CPU in all on loopback; unacknowledged bytes in flight don't count,
    // so a fast distant peer is not slowed. 0 leaves the kernel's default.
    uint32_t unsentLowWaterBytes = 16384;
    size_t maxHeaderBytes = 16384;    // request line and fields with their line ends
    long long maxBodyBytes = 1 << 20; // a larger body is refused before it is read
    size_t maxConnections = 8192;     // held at once, waiting or served
    size_t maxConnectionsPerAddress = 128;
    uint32_t threadIdleMs = 30000; // a pooled thread idle this long ends
    uint32_t eventLoops = 0;       // threads running event loops; 0: one per processor (at most 8)
};

} // namespace cmlib

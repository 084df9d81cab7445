#pragma once
#include <cstddef>
#include <cstdint>

namespace cmlib {

// What a listener lets its peers spend. Time-outs are in milliseconds; 0
// turns a time-out off (and keep-alive off for keepAliveMs).
struct connection_limits {
    uint32_t handshakeMs = 10000;     // TLS handshake, from the accept on
    uint32_t headerMs = 10000;        // a whole request header, from its first byte
    uint32_t keepAliveMs = 15000;     // idle between requests of one connection
    uint32_t bodyMs = 10000;          // between two pieces of a request body
    uint32_t sendMs = 30000;          // between two pieces of an answer the peer reads
    size_t maxHeaderBytes = 16384;    // request line and fields with their line ends
    long long maxBodyBytes = 1 << 20; // a larger body is refused before it is read
    size_t maxConnections = 8192;     // held at once, waiting or served
    size_t maxConnectionsPerAddress = 128;
    uint32_t threadIdleMs = 30000; // a pooled thread idle this long ends
};

} // namespace cmlib

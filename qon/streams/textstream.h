#pragma once

#include "qon/export.h"
#include "qon/streams/bufstream.h"

namespace qon {

// A buffered stream with formatted output. Output the operators cannot
// store throws std::runtime_error "Stream write failure".
class QON_API textstream : public bufstream_base {
public:
    explicit textstream(unsigned chunkSize = kDefaultChunkSize) : bufstream_base(chunkSize) {}

    // Output longer than 4095 characters is cut; returns the full formatted
    // length (negative on a formatting error, when nothing is written), also
    // when the stream could not store all of it: callers that must know use
    // ncount() or the operators.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

QON_API textstream& operator<<(textstream& s, long value);
QON_API textstream& operator<<(textstream& s, unsigned long value);
QON_API textstream& operator<<(textstream& s, const char* text);

namespace detail {
// Writes all of data or throws "Stream write failure".
QON_API void write_all(bufstream_base& s, const void* data, unsigned len);
} // namespace detail

} // namespace qon

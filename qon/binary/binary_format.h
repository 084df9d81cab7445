#pragma once

#include <cstdio>

#include "qon/export.h"
#include "qon/node/QonNode.h"
#include "qon/node/qon_string.h"
#include "qon/streams/bufstream.h"
#include "qon/streams/system_stream.h"

namespace qon {

// Writers. An encoding of none records "windows-1251". The tree is not changed.
QON_API void QONwriteFile(std::FILE* file, const QonNode& root, const char* encoding = 0);
QON_API void QONwriteFile(const char* fileName, const QonNode& root, const char* encoding = 0);
QON_API void QONwriteStream(IStream* stream, const QonNode& root, const char* encoding = 0);
// Replaces the stream's content by the document.
QON_API void QONwriteStream(bufstream_base& stream, const QonNode& root, const char* encoding = 0);
// data gets size + 1 bytes from alloc (the caller frees them): the document and a zero byte.
QON_API void QONwriteBuffer(void*& data, unsigned& size, const QonNode& root, void* (*alloc)(unsigned),
                            const char* encoding = 0);

// Readers fill root (after root.clear() when clear is set); encoding, when
// given, receives the document's encoding field. Errors throw qon_error and
// leave in root what was read so far.
QON_API void QONreadFile(std::FILE* file, QonNode& root, qon_string* encoding = 0, bool clear = true);
// A name containing "://" is fetched as a URL.
QON_API void QONreadFile(const char* fileName, QonNode& root, qon_string* encoding = 0, bool clear = true);
QON_API void QONreadBuffer(void* data, unsigned size, QonNode& root, qon_string* encoding = 0, bool clear = true);
// Reads from the stream's current position; no stream or an empty one does nothing.
QON_API void QONreadStream(IStream* stream, QonNode& root, qon_string* encoding = 0, bool clear = true);
// Consumes the buffered stream's content.
QON_API void QONreadStream(bufstream_base& stream, QonNode& root, qon_string* encoding = 0, bool clear = true);

// Makes destination a deep copy of source (its parent link becomes none).
QON_API void QONcopy(const QonNode& source, QonNode& destination);

} // namespace qon

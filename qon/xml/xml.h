#pragma once

#include <cstdio>

#include "qon/export.h"
#include "qon/node/QonNode.h"
#include "qon/streams/bufstream.h"
#include "qon/streams/system_stream.h"

// The XML form of a tree: elements are nodes, attributes attributes, the
// character data directly inside an element its text, and each CDATA section
// a child named "!CDATA". Strings are not converted (see transcodeQON); the
// writers declare the encoding they are told, "windows-1251" when none.
namespace qon {

QON_API void XMLwriteFile(std::FILE* file, const QonNode& root, const char* encoding = 0, bool indent = true);
QON_API void XMLwriteFile(const char* fileName, const QonNode& root, const char* encoding = 0, bool indent = true);
QON_API void XMLwriteStream(IStream* stream, const QonNode& root, const char* encoding = 0);
QON_API void XMLwriteStream(bufstream_base& stream, const QonNode& root, const char* encoding = 0, bool indent = true);
QON_API void XMLwriteBuffer(void*& data, unsigned& size, const QonNode& root, const char* encoding,
                            void* (*alloc)(unsigned), bool indent = true);

QON_API void XMLreadFile(std::FILE* file, QonNode& root, bool clear = true);
QON_API void XMLreadFile(const char* fileName, QonNode& root, bool clear = true);
// Elements and attributes only: texts and CDATA sections are not delivered.
QON_API void XMLreadBuffer(void* data, unsigned size, QonNode& root, bool clear = true);
QON_API void XMLreadStream(IStream* stream, QonNode& root, bool clear = true);

// A binary document from input, written to output as XML (windows-1251 declared).
QON_API void QONStream2XMLStream(IStream* input, IStream* output);

} // namespace qon

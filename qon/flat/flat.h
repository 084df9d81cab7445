#pragma once

// Plain functions over opaque node pointers, for callers that cannot use the
// classes: C programs and other languages' foreign-function interfaces, so
// this header is C as well as C++. A node of none is accepted everywhere and
// gives the none result.

#include "qon/export.h"

#ifdef __cplusplus
#include <cstdint>

namespace qon {
class QonNode;
} // namespace qon
typedef qon::QonNode qon_node;

extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef struct qon_node qon_node;
#endif

QON_API qon_node* _AllocQonNodeA(const char* name);
QON_API qon_node* _AllocQonNodeW(const wchar_t* name);
QON_API void _FreeQonNode(qon_node* node);
QON_API void _DeleteNode(qon_node* node);
QON_API qon_node* _ReadQonNodeA(const char* fileName);
QON_API qon_node* _ReadQonNodeW(const wchar_t* fileName);
QON_API const char* _GetNodeNameA(qon_node* node);
QON_API void _SetNodeNameA(qon_node* node, const char* name);
QON_API unsigned _GetNodeCount(qon_node* node);
QON_API qon_node* _GetChildNode(qon_node* node, unsigned index);
QON_API qon_node* _GetChildNodeByNameA(qon_node* node, const char* name);
QON_API qon_node* _CreateChildNodeA(qon_node* node, const char* name);
QON_API unsigned _GetAttrCount(qon_node* node);
QON_API const char* _GetAttrByPosA(qon_node* node, unsigned index, const char* def);
QON_API const char* _GetAttrNameA(qon_node* node, unsigned index, const char* def);
QON_API const char* _GetAttrA(qon_node* node, const char* name, const char* def);
QON_API long _GetAttrLongA(qon_node* node, const char* name, long def);
QON_API int64_t _GetAttrInt64A(qon_node* node, const char* name, int64_t def);
QON_API double _GetAttrDoubleA(qon_node* node, const char* name, double def);
QON_API void _SetAttrA(qon_node* node, const char* name, const char* value);
QON_API void _SetAttrLongA(qon_node* node, const char* name, long value);
QON_API void _SetAttrInt64A(qon_node* node, const char* name, int64_t value);
QON_API void _SetAttrDoubleA(qon_node* node, const char* name, double value);
QON_API void _DeleteAttrA(qon_node* node, const char* name);
QON_API void _CopyAttr(qon_node* source, qon_node* destination);
QON_API unsigned long _QonNodeCRC32(qon_node* node, bool childrenOnly);
QON_API char* _QonNodeMD5(qon_node* node, char* buffer, bool childrenOnly);

#ifdef __cplusplus
} // extern "C"
#endif

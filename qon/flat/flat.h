#pragma once

#include <cstdint>

#include "qon/export.h"
#include "qon/node/QonNode.h"

// Plain functions over opaque node pointers, for callers that cannot use the
// classes. A node of none is accepted everywhere and gives the none result.
extern "C" {

QON_API qon::QonNode* _AllocQonNodeA(const char* name);
QON_API qon::QonNode* _AllocQonNodeW(const wchar_t* name);
QON_API void _FreeQonNode(qon::QonNode* node);
QON_API void _DeleteNode(qon::QonNode* node);
QON_API qon::QonNode* _ReadQonNodeA(const char* fileName);
QON_API qon::QonNode* _ReadQonNodeW(const wchar_t* fileName);
QON_API const char* _GetNodeNameA(qon::QonNode* node);
QON_API void _SetNodeNameA(qon::QonNode* node, const char* name);
QON_API unsigned _GetNodeCount(qon::QonNode* node);
QON_API qon::QonNode* _GetChildNode(qon::QonNode* node, unsigned index);
QON_API qon::QonNode* _GetChildNodeByNameA(qon::QonNode* node, const char* name);
QON_API qon::QonNode* _CreateChildNodeA(qon::QonNode* node, const char* name);
QON_API unsigned _GetAttrCount(qon::QonNode* node);
QON_API const char* _GetAttrByPosA(qon::QonNode* node, unsigned index, const char* def);
QON_API const char* _GetAttrNameA(qon::QonNode* node, unsigned index, const char* def);
QON_API const char* _GetAttrA(qon::QonNode* node, const char* name, const char* def);
QON_API long _GetAttrLongA(qon::QonNode* node, const char* name, long def);
QON_API std::int64_t _GetAttrInt64A(qon::QonNode* node, const char* name, std::int64_t def);
QON_API double _GetAttrDoubleA(qon::QonNode* node, const char* name, double def);
QON_API void _SetAttrA(qon::QonNode* node, const char* name, const char* value);
QON_API void _SetAttrLongA(qon::QonNode* node, const char* name, long value);
QON_API void _SetAttrInt64A(qon::QonNode* node, const char* name, std::int64_t value);
QON_API void _SetAttrDoubleA(qon::QonNode* node, const char* name, double value);
QON_API void _DeleteAttrA(qon::QonNode* node, const char* name);
QON_API void _CopyAttr(qon::QonNode* source, qon::QonNode* destination);
QON_API unsigned long _QonNodeCRC32(qon::QonNode* node, bool childrenOnly);
QON_API char* _QonNodeMD5(qon::QonNode* node, char* buffer, bool childrenOnly);

} // extern "C"

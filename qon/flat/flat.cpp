/*
 * Implements the C-linkage functions of flat.h over QonNode. Each function checks its node pointer
 * and then either forwards to the matching member or returns the none result, which is null, 0 or
 * the given default. Allocation failures come back as a null result, so the exception does not
 * cross the C boundary. Wide-character names are narrowed through the thread's locale and then
 * take the narrow path. 64-bit attribute values are carried as decimal text, written with snprintf
 * and read with strtoll.
 */
#include "qon/flat/flat.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string>

#include "qon/binary/binary_format.h"
#include "qon/flat/checksum.h"

using qon::QonNode;

namespace {

// The wide name in the multibyte encoding of the calling thread's locale.
// False when it cannot be converted or there is no memory for it.
bool narrow(const wchar_t* wide, std::string& out) noexcept {
    std::mbstate_t state{};
    const wchar_t* src = wide;
    // With a null destination this pass only counts the bytes needed, not counting the terminator.
    // A result of (size_t)-1 means some wide character has no multibyte form.
    const std::size_t n = std::wcsrtombs(nullptr, &src, 0, &state);
    if (n == static_cast<std::size_t>(-1)) return false;
    try {
        out.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The counting pass moved src and changed the shift state, so both are reset before the real
    // conversion.
    src = wide;
    state = std::mbstate_t{};
    // n + 1 lets the conversion end with its terminating zero, which lands on the null character
    // that std::string already keeps after its n characters.
    std::wcsrtombs(out.data(), &src, n + 1, &state);
    return true;
}

} // namespace

extern "C" {

QonNode* _AllocQonNodeA(const char* name) {
    try {
        return new QonNode(name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

QonNode* _AllocQonNodeW(const wchar_t* name) {
    // A null wide name is passed on as a null narrow name, so QonNode alone decides what an
    // unnamed node is.
    if (!name) return _AllocQonNodeA(nullptr);
    std::string narrowName;
    return narrow(name, narrowName) ? _AllocQonNodeA(narrowName.c_str()) : nullptr;
}

void _FreeQonNode(QonNode* node) { delete node; }

void _DeleteNode(QonNode* node) {
    if (node) node->eraseSelf();
}

QonNode* _ReadQonNodeA(const char* fileName) {
    if (!fileName) return nullptr;
    // The node is allocated before the read, so that a failure of any kind, caught by catch (...),
    // can free it and return null.
    QonNode* node = _AllocQonNodeA(nullptr);
    if (!node) return nullptr;
    try {
        qon::QONreadFile(fileName, *node, nullptr, true);
        return node;
    } catch (...) {
        delete node;
        return nullptr;
    }
}

QonNode* _ReadQonNodeW(const wchar_t* fileName) {
    if (!fileName) return nullptr;
    std::string narrowName;
    return narrow(fileName, narrowName) ? _ReadQonNodeA(narrowName.c_str()) : nullptr;
}

const char* _GetNodeNameA(QonNode* node) { return node ? node->name() : nullptr; }

void _SetNodeNameA(QonNode* node, const char* name) {
    // A null name is stored as the empty string.
    if (node) node->name(name ? name : "");
}

unsigned _GetNodeCount(QonNode* node) { return node ? node->nodeCount() : 0; }

QonNode* _GetChildNode(QonNode* node, unsigned index) { return node ? node->getChildNode(index) : nullptr; }

QonNode* _GetChildNodeByNameA(QonNode* node, const char* name) {
    return node ? node->getChildNodeByName(name) : nullptr;
}

QonNode* _CreateChildNodeA(QonNode* node, const char* name) {
    if (!node) return nullptr;
    try {
        return node->addChildNode(name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

unsigned _GetAttrCount(QonNode* node) { return node ? node->attrCount() : 0; }

const char* _GetAttrByPosA(QonNode* node, unsigned index, const char* def) {
    // Unlike _GetAttrA, a null node gives null here rather than def; the same holds for
    // _GetAttrNameA.
    return node ? node->getAttrByPos(index, def) : nullptr;
}

const char* _GetAttrNameA(QonNode* node, unsigned index, const char* def) {
    return node ? node->getAttrName(index, def) : nullptr;
}

const char* _GetAttrA(QonNode* node, const char* name, const char* def) {
    return node ? node->getAttr(name, def) : def;
}

long _GetAttrLongA(QonNode* node, const char* name, long def) { return node ? node->getLongAttr(name, def) : def; }

std::int64_t _GetAttrInt64A(QonNode* node, const char* name, std::int64_t def) {
    const char* value = node ? node->getAttr(name, nullptr) : nullptr;
    // A missing value gives def. Text that does not start with a number gives 0, and an
    // out-of-range number is clamped by strtoll to the int64 limits.
    return value ? std::strtoll(value, nullptr, 10) : def;
}

double _GetAttrDoubleA(QonNode* node, const char* name, double def) {
    return node ? node->getDoubleAttr(name, def) : def;
}

void _SetAttrA(QonNode* node, const char* name, const char* value) {
    if (node) node->setAttr(name, value);
}

void _SetAttrLongA(QonNode* node, const char* name, long value) {
    if (node) node->setAttr(name, value);
}

void _SetAttrInt64A(QonNode* node, const char* name, std::int64_t value) {
    if (!node) return;
    // 32 bytes hold the longest int64 in decimal, -9223372036854775808 (20 characters), plus the
    // terminator.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    node->setAttr(name, digits);
}

void _SetAttrDoubleA(QonNode* node, const char* name, double value) {
    if (node) node->setAttr(name, value);
}

void _DeleteAttrA(QonNode* node, const char* name) {
    if (node) node->eraseAttr(name);
}

void _CopyAttr(QonNode* source, QonNode* destination) {
    // Both nodes must be present; otherwise nothing is copied.
    if (source && destination) source->copyAllAttrTo(*destination);
}

unsigned long _QonNodeCRC32(QonNode* node, bool childrenOnly) {
    return node ? qon::QONcalcCRC32(*node, childrenOnly) : 0;
}

char* _QonNodeMD5(QonNode* node, char* buffer, bool childrenOnly) {
    // buffer needs room for 33 bytes; a null node leaves it untouched and returns null.
    if (!node) return nullptr;
    return qon::QONcalcMD5(*node, buffer, childrenOnly);
}

} // extern "C"

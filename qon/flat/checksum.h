#pragma once

#include "qon/export.h"
#include "qon/node/QonNode.h"

namespace qon {

// Checksums over the names and attributes (not the texts) of a subtree, in
// depth-first order; childrenOnly leaves out the starting node itself.
QON_API unsigned long QONcalcCRC32(QonNode& node, bool childrenOnly);
// Writes 32 lowercase hexadecimal digits and a zero byte (33 bytes) to buffer.
QON_API char* QONcalcMD5(QonNode& node, char* const buffer, bool childrenOnly);

} // namespace qon

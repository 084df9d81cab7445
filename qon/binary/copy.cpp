#include "qon/binary/binary_format.h"

namespace qon {

void QONcopy(const QonNode& source, QonNode& destination) {
    // The whole document is written before destination is cleared, so a node
    // can be copied onto itself or onto one of its own descendants' owners.
    bufstream document;
    QONwriteStream(document, source);
    QONreadStream(document, destination, nullptr, true);
}

} // namespace qon

/*
 * Builds an error's message once, when it is made, from an optional place, a text and a code;
 * what() returns that stored string and _Doraise throws a copy.
 */
#include "qon/node/qon_error.h"

#include <cstdio>

namespace qon {

qon_error::qon_error(const char* where, const char* text, long code) {
    formatMessage(where ? where : "", text ? text : "<null>", code);
}

qon_error::qon_error(const qon_error& other) : message_(other.message_) {}

qon_error& qon_error::operator=(const qon_error& other) {
    message_ = other.message_;
    return *this;
}

qon_error::~qon_error() = default;

const char* qon_error::what() const { return message_.c_str(); }

void qon_error::_Doraise() const { throw *this; }

void qon_error::formatMessage(const char* where, const char* text, long code) {
    message_ = "";
    if (where && *where) message_ << where << " -- ";
    if (code != -1) {
        char digits[32];
        // Code 255 gives "(0x      ff)": %8lx pads with spaces, not zeros, and the text follows
        // directly.
        std::snprintf(digits, sizeof digits, "(0x%8lx)", static_cast<unsigned long>(code));
        message_ << digits;
    }
    message_ << text;
}

} // namespace qon

#pragma once

#include "qon/export.h"
#include "qon/node/qon_string.h"

namespace qon {

// The library's error for format and file failures. Thrown by value, caught by
// reference; what() is the place, " -- " and the text.
class QON_API qon_error {
public:
    qon_error(const char* where = 0, const char* text = 0, long code = -1);
    qon_error(const qon_error& other);
    qon_error& operator=(const qon_error& other);
    virtual ~qon_error();

    virtual const char* what() const;

protected:
    virtual void _Doraise() const;
    void formatMessage(const char* where, const char* text, long code);

private:
    qon_string message_;
};

} // namespace qon

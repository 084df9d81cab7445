#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qon/export.h"
#include "qon/node/QonNode.h"

namespace qon {

// A single-byte encoding: its 256 byte values as Unicode code points, and
// back for the code points its table file lists.
struct encoding_table {
    encoding_table();
    std::uint16_t forward[256];
    std::map<std::uint16_t, unsigned char> reverse;
};

// The encoding tables loaded so far, by name.
class QON_API EncodingHandler {
public:
    virtual ~EncodingHandler();

    // Reads the tables of a table file; true when at least one was completed.
    bool load(std::FILE* file);
    // The table of that name (ASCII case ignored); none, after a warning on
    // standard error, when no table has it.
    const encoding_table* find(const char* name) const;
    bool empty() const { return tables_.empty() || names_.empty(); }

private:
    std::vector<std::unique_ptr<encoding_table>> tables_;
    std::map<std::string, encoding_table*> names_;
};

// The process-wide handler, created on first use.
QON_API EncodingHandler& encodingHandler();

// Adds the tables of the named file ("data.tbl" when none; a URL is fetched).
QON_API bool QONinitEncodingHandler(const char* fileName = 0);

// Converts every name, text, attribute name and value of the subtree from one
// encoding to another ("utf-8" or a table's name).
QON_API void transcodeQON(QonNode& node, const char* from, const char* to);

} // namespace qon

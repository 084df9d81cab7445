#include "qon/encoding/encoding.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qon/node/ascii.h"
#include "qon/node/node_access.h"
#include "qon/streams/url_fetch.h"

namespace qon {

namespace {

constexpr int kLineBytes = 256; // 255 bytes and the terminator, as fgets reads them

void warn(const char* format, const char* argument) {
    std::fseek(stderr, 0, SEEK_END);
    std::fprintf(stderr, format, argument);
}

// Reads decimal digits at p (wrapping like the unsigned arithmetic it feeds);
// false when there are none.
bool read_number(const char*& p, unsigned long& value) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + unsigned(*p++ - '0');
    return true;
}

} // namespace

encoding_table::encoding_table() {
    for (int i = 0; i < 256; ++i) forward[i] = i < 128 ? std::uint16_t(i) : std::uint16_t('?');
}

EncodingHandler::~EncodingHandler() = default;

bool EncodingHandler::load(std::FILE* file) {
    std::unique_ptr<encoding_table> building;
    std::vector<std::string> pendingNames;
    bool completed = false;
    auto complete = [&] {
        if (!building) return;
        encoding_table* table = building.get();
        tables_.push_back(std::move(building));
        for (const std::string& name : pendingNames) names_[name] = table;
        pendingNames.clear();
        completed = true;
    };

    char line[kLineBytes];
    while (std::fgets(line, sizeof line, file)) {
        std::size_t length = std::strlen(line);
        // The last two bytes are the line end (CR LF), whatever they are.
        line[length >= 2 ? length - 2 : 0] = '\0';
        switch (line[0]) {
        case '@':
            complete();
            building = std::make_unique<encoding_table>();
            pendingNames.clear();
            break;
        case 'C':
        case 'c': {
            const char* p = line + 1;
            unsigned long byte, codePoint;
            if (!building || !read_number(p, byte)) break;
            while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
            if (!read_number(p, codePoint)) break;
            building->forward[byte % 256] = std::uint16_t(codePoint % 65536);
            building->reverse[std::uint16_t(codePoint % 65536)] = static_cast<unsigned char>(byte % 256);
            break;
        }
        case 'N':
        case 'n':
            // Names before the first table belong to none and are dropped.
            if (building) pendingNames.emplace_back(line + 1);
            break;
        default: break;
        }
    }
    complete();
    return completed;
}

const encoding_table* EncodingHandler::find(const char* name) const {
    if (name)
        for (const auto& [known, table] : names_)
            if (detail::ascii_iequal(known.c_str(), name)) return table;
    warn("(cmlib) Warning: unknown encoding `%s'\n", name ? name : "");
    return nullptr;
}

EncodingHandler& encodingHandler() {
    static EncodingHandler handler;
    return handler;
}

bool QONinitEncodingHandler(const char* fileName) {
    const char* name = fileName ? fileName : "data.tbl";
    file_ptr file = is_url(name) ? fetch_url(name) : file_ptr(std::fopen(name, "rb"));
    if (!file) return false;
    return encodingHandler().load(file.get());
}

namespace {

// One of the two sides of a conversion: UTF-8 (no table) or a table.
const encoding_table* side(const char* name) {
    if (!name || detail::ascii_iequal(name, "utf-8")) return nullptr;
    return encodingHandler().find(name); // unknown: warned, then UTF-8
}

void append_utf8(std::string& out, std::uint16_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char to_table(const encoding_table& to, unsigned long cp) {
    if (cp > 0xFFFF) return '?';
    auto it = to.reverse.find(std::uint16_t(cp));
    return it == to.reverse.end() ? '?' : char(it->second);
}

std::string convert(const char* s, std::size_t n, const encoding_table* from, const encoding_table* to) {
    std::string out;
    out.reserve(n);
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const auto* end = p + n;
    if (!from) { // UTF-8 to a table
        while (p < end) {
            unsigned char lead = *p++;
            if (lead < 0x80) {
                out += char(lead);
                continue;
            }
            // The lead byte alone says how many continuation bytes follow;
            // they are added unchecked and the offset of the sequence's
            // length taken off, in 32-bit arithmetic, so stray bytes decode
            // to themselves.
            static constexpr std::uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                                          0x03C82080u, 0xFA082080u, 0x82082080u};
            int more = lead >= 0xFC ? 5 : lead >= 0xF8 ? 4 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            if (end - p < more) {
                out += '?';
                break;
            }
            std::uint32_t cp = lead;
            for (int i = 0; i < more; ++i) cp = (cp << 6) + *p++;
            out += to_table(*to, cp - kOffsets[more]);
        }
    } else if (to) { // table to table
        while (p < end) out += to_table(*to, from->forward[*p++]);
    } else { // table to UTF-8
        while (p < end) {
            unsigned char byte = *p++;
            if (byte < 0x80)
                out += char(byte);
            else
                append_utf8(out, from->forward[byte]);
        }
    }
    return out;
}

void convert_in_place(qon_string& s, const encoding_table* from, const encoding_table* to) {
    const char* text = s.c_str();
    std::string converted = convert(text, std::strlen(text), from, to);
    s.assign(converted.data(), converted.size());
}

} // namespace

void transcodeQON(QonNode& node, const char* from, const char* to) {
    const encoding_table* source = side(from);
    const encoding_table* target = side(to);
    if (source == target) return; // the same table, or UTF-8 on both sides
    std::vector<QonNode*> stack{&node};
    while (!stack.empty()) {
        QonNode* current = stack.back();
        stack.pop_back();
        convert_in_place(detail::node_access::nameOf(*current), source, target);
        convert_in_place(detail::node_access::textOf(*current), source, target);
        for (qon_attribute& attribute : detail::node_access::attributesOf(*current)) {
            convert_in_place(attribute.first, source, target);
            convert_in_place(attribute.second, source, target);
        }
        // Reversed, so that children are converted in their order.
        for (unsigned i = current->nodeCount(); i-- > 0;) stack.push_back(current->getChildNode(i));
    }
}

} // namespace qon

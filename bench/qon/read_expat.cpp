// Expat alone, set up as qon23's readers set it up: no forced encoding; a
// file in 16 KiB pieces through the parser's own buffers with element,
// character data and CDATA handlers; a memory block in one piece with
// element handlers only. The handlers are empty; the counting handler is
// used only when the elements are to be counted.
#include <expat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "read_cases.h"

namespace {

constexpr int kPieceBytes = 16384;

void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_start_counting(void* count, const XML_Char*, const XML_Char**) { ++*static_cast<std::size_t*>(count); }
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}
void XMLCALL on_cdata(void*) {}

struct parser_free {
    void operator()(XML_Parser p) const noexcept { XML_ParserFree(p); }
};
using parser_ptr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, parser_free>;
struct file_close {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

parser_ptr make_parser(std::size_t& count, bool counting) {
    parser_ptr parser(XML_ParserCreate(nullptr));
    if (!parser) throw std::runtime_error("no parser");
    XML_SetUserData(parser.get(), &count);
    XML_SetElementHandler(parser.get(), counting ? on_start_counting : on_start, on_end);
    return parser;
}

case_report read_file(const std::string& path, bool count) {
    case_report r;
    r.bytes = std::filesystem::file_size(path);
    r.seconds = timed([&] {
        std::unique_ptr<std::FILE, file_close> file(std::fopen(path.c_str(), "rb"));
        if (!file) throw std::runtime_error("cannot open " + path);
        parser_ptr parser = make_parser(r.nodes, count);
        XML_SetCharacterDataHandler(parser.get(), on_text);
        XML_SetCdataSectionHandler(parser.get(), on_cdata, on_cdata);
        for (;;) {
            void* buffer = XML_GetBuffer(parser.get(), kPieceBytes);
            if (!buffer) throw std::runtime_error("no buffer");
            const std::size_t got = std::fread(buffer, 1, kPieceBytes, file.get());
            const bool last = got < std::size_t(kPieceBytes);
            if (XML_ParseBuffer(parser.get(), int(got), last) != XML_STATUS_OK)
                throw std::runtime_error("expat parse failed");
            if (last) break;
        }
    });
    return r;
}

case_report read_memory(const std::string& path, bool count) {
    std::string block = load_file(path);
    case_report r;
    r.bytes = block.size();
    r.seconds = timed([&] {
        parser_ptr parser = make_parser(r.nodes, count);
        if (XML_Parse(parser.get(), block.data(), int(block.size()), 1) != XML_STATUS_OK)
            throw std::runtime_error("expat parse failed");
    });
    return r;
}

} // namespace

std::vector<read_case> expat_read_cases() {
    return {{"expat", "xml file", read_file}, {"expat", "xml memory", read_memory}};
}

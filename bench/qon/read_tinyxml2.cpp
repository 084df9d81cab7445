#include <tinyxml2.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "read_cases.h"

namespace {

std::size_t count_elements(const tinyxml2::XMLDocument& doc) {
    std::size_t total = 0;
    std::vector<const tinyxml2::XMLElement*> stack;
    if (doc.RootElement()) stack.push_back(doc.RootElement());
    while (!stack.empty()) {
        const tinyxml2::XMLElement* at = stack.back();
        stack.pop_back();
        ++total;
        for (auto* c = at->FirstChildElement(); c; c = c->NextSiblingElement()) stack.push_back(c);
    }
    return total;
}

void check(tinyxml2::XMLError e) {
    if (e != tinyxml2::XML_SUCCESS) throw std::runtime_error("tinyxml2 parse failed");
}

case_report read_file(const std::string& path, bool count) {
    return read_into<tinyxml2::XMLDocument>(
        std::filesystem::file_size(path), count, [&](tinyxml2::XMLDocument& doc) { check(doc.LoadFile(path.c_str())); },
        count_elements);
}

case_report read_memory(const std::string& path, bool count) {
    std::string block = load_file(path);
    return read_into<tinyxml2::XMLDocument>(
        block.size(), count, [&](tinyxml2::XMLDocument& doc) { check(doc.Parse(block.data(), block.size())); },
        count_elements);
}

} // namespace

std::vector<read_case> tinyxml2_read_cases() {
    return {{"tinyxml2", "xml file", read_file}, {"tinyxml2", "xml memory", read_memory}};
}

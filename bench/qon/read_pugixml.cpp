#include <pugixml.hpp>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "read_cases.h"

namespace {

std::size_t count_elements(const pugi::xml_document& doc) {
    std::size_t total = 0;
    std::vector<pugi::xml_node> stack;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) stack.push_back(n);
    while (!stack.empty()) {
        pugi::xml_node at = stack.back();
        stack.pop_back();
        if (at.type() != pugi::node_element) continue;
        ++total;
        for (pugi::xml_node c = at.first_child(); c; c = c.next_sibling()) stack.push_back(c);
    }
    return total;
}

void check(bool ok) {
    if (!ok) throw std::runtime_error("pugixml parse failed");
}

case_report read_file(const std::string& path, bool count) {
    return read_into<pugi::xml_document>(
        std::filesystem::file_size(path), count,
        [&](pugi::xml_document& doc) { check(bool(doc.load_file(path.c_str()))); }, count_elements);
}

// In place, pugixml's fastest way from memory.
case_report read_memory(const std::string& path, bool count) {
    std::string block = load_file(path);
    return read_into<pugi::xml_document>(
        block.size(), count,
        [&](pugi::xml_document& doc) { check(bool(doc.load_buffer_inplace(block.data(), block.size()))); },
        count_elements);
}

} // namespace

std::vector<read_case> pugixml_read_cases() {
    return {{"pugixml", "xml file", read_file}, {"pugixml", "xml memory", read_memory}};
}

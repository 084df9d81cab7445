#pragma once

#include <string>
#include <vector>

#include "measure.h"

// One way of reading one of the benchmark's documents. read() sets up what a
// program would (a memory block, heaps, encoding tables), reads, counts the
// elements when asked, and tears the tree down. Only the reading itself is
// timed (report.seconds); a whole-process run of the same function through a
// qon_read_* program measures everything from start-up to exit.
struct read_case {
    std::string library; // "expat", "qon23", "qon23+heaps", "pugixml", "tinyxml2"
    std::string what;    // "xml file", "xml memory", "binary file", "binary memory"
    case_report (*read)(const std::string& path, bool count);

    bool binary() const { return what.rfind("binary", 0) == 0; }
};

std::vector<read_case> expat_read_cases();
std::vector<read_case> qon_read_cases();
std::vector<read_case> pugixml_read_cases();
std::vector<read_case> tinyxml2_read_cases();

// The whole file, for the cases that read from memory.
std::string load_file(const std::string& path);

// Times load(document) on a fresh Document of `bytes` bytes and, when asked,
// counts its elements with count_elements(document).
template <class Document, class Load, class Count>
case_report read_into(std::size_t bytes, bool count, Load&& load, Count&& count_elements) {
    case_report r;
    r.bytes = bytes;
    Document doc;
    r.seconds = timed([&] { load(doc); });
    r.nodes = count ? count_elements(doc) : 0;
    return r;
}

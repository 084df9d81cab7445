// qon23 reading its binary form and XML, from a file and from memory, with
// and without the private heaps. A program reading large documents loads
// its encoding tables first (the document's folder holds data.tbl) and, with
// heaps, creates them at start and destroys them after the last tree.
#include <filesystem>
#include <memory>
#include <vector>

#include "qon/qon.h"
#include "read_cases.h"

namespace {

std::size_t count_nodes(const qon::QonNode& n) {
    std::size_t total = 0;
    std::vector<const qon::QonNode*> stack{&n};
    while (!stack.empty()) {
        const qon::QonNode* at = stack.back();
        stack.pop_back();
        ++total;
        for (unsigned i = 0; i < at->nodeCount(); ++i) stack.push_back(at->getChildNode(i));
    }
    return total;
}

enum class source { file, memory };

template <bool Heaps, source From, class Read>
case_report read_with(const std::string& path, bool count, Read&& read) {
    if (Heaps) qon::CreateQonHeaps(1 << 20);
    qon::QONinitEncodingHandler((std::filesystem::path(path).parent_path() / "data.tbl").c_str());
    case_report r;
    {
        std::string block;
        if (From == source::memory) block = load_file(path);
        r.bytes = From == source::memory ? block.size() : std::filesystem::file_size(path);
        qon::QonNode root;
        r.seconds = timed([&] { read(block, root); });
        r.nodes = count ? count_nodes(root) : 0;
    }
    if (Heaps) qon::DestroyQonHeaps();
    return r;
}

template <bool Heaps>
case_report xml_file(const std::string& path, bool count) {
    return read_with<Heaps, source::file>(path, count,
                                          [&](std::string&, qon::QonNode& root) { qon::XMLreadFile(path.c_str(), root); });
}

template <bool Heaps>
case_report xml_memory(const std::string& path, bool count) {
    return read_with<Heaps, source::memory>(path, count, [](std::string& block, qon::QonNode& root) {
        qon::XMLreadBuffer(block.data(), static_cast<unsigned>(block.size()), root);
    });
}

template <bool Heaps>
case_report binary_file(const std::string& path, bool count) {
    return read_with<Heaps, source::file>(path, count,
                                          [&](std::string&, qon::QonNode& root) { qon::QONreadFile(path.c_str(), root); });
}

template <bool Heaps>
case_report binary_memory(const std::string& path, bool count) {
    return read_with<Heaps, source::memory>(path, count, [](std::string& block, qon::QonNode& root) {
        qon::QONreadBuffer(block.data(), static_cast<unsigned>(block.size()), root);
    });
}

} // namespace

std::vector<read_case> qon_read_cases() {
    return {
        {"qon23", "xml file", xml_file<false>},
        {"qon23", "xml memory", xml_memory<false>},
        {"qon23", "binary file", binary_file<false>},
        {"qon23", "binary memory", binary_memory<false>},
        {"qon23+heaps", "xml file", xml_file<true>},
        {"qon23+heaps", "xml memory", xml_memory<true>},
        {"qon23+heaps", "binary file", binary_file<true>},
        {"qon23+heaps", "binary memory", binary_memory<true>},
    };
}

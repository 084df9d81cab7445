// qon23 reading its binary form and XML, from a file and from memory, with
// and without the private heaps. A program reading large documents loads
// its encoding tables first (the document's folder holds data.tbl) and, with
// heaps, creates them at start and destroys them after the last tree
// (qon23+heaps), or discards its trees at once by destroying the heaps
// (qon23+discard: the tree is left behind, not destroyed node by node).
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
enum class memory { general, heaps, discard };

template <memory Memory, source From, class Read>
case_report read_with(const std::string& path, bool count, Read&& read) {
    if (Memory != memory::general) qon::CreateQonHeaps(1 << 20);
    qon::QONinitEncodingHandler((std::filesystem::path(path).parent_path() / "data.tbl").c_str());
    case_report r;
    {
        std::string block;
        if (From == source::memory) block = load_file(path);
        r.bytes = From == source::memory ? block.size() : std::filesystem::file_size(path);
        std::unique_ptr<qon::QonNode> root(new qon::QonNode);
        r.seconds = timed([&] { read(block, *root); });
        r.nodes = count ? count_nodes(*root) : 0;
        if (Memory == memory::discard) root.release(); // goes with the heaps
    }
    if (Memory != memory::general) qon::DestroyQonHeaps();
    return r;
}

template <memory Memory>
case_report xml_file(const std::string& path, bool count) {
    return read_with<Memory, source::file>(
        path, count, [&](std::string&, qon::QonNode& root) { qon::XMLreadFile(path.c_str(), root); });
}

template <memory Memory>
case_report xml_memory(const std::string& path, bool count) {
    return read_with<Memory, source::memory>(path, count, [](std::string& block, qon::QonNode& root) {
        qon::XMLreadBuffer(block.data(), static_cast<unsigned>(block.size()), root);
    });
}

template <memory Memory>
case_report binary_file(const std::string& path, bool count) {
    return read_with<Memory, source::file>(
        path, count, [&](std::string&, qon::QonNode& root) { qon::QONreadFile(path.c_str(), root); });
}

template <memory Memory>
case_report binary_memory(const std::string& path, bool count) {
    return read_with<Memory, source::memory>(path, count, [](std::string& block, qon::QonNode& root) {
        qon::QONreadBuffer(block.data(), static_cast<unsigned>(block.size()), root);
    });
}

template <memory Memory>
void add_cases(std::vector<read_case>& cases, const std::string& library) {
    cases.push_back({library, "xml file", xml_file<Memory>});
    cases.push_back({library, "xml memory", xml_memory<Memory>});
    cases.push_back({library, "binary file", binary_file<Memory>});
    cases.push_back({library, "binary memory", binary_memory<Memory>});
}

} // namespace

std::vector<read_case> qon_read_cases() {
    std::vector<read_case> cases;
    add_cases<memory::general>(cases, "qon23");
    add_cases<memory::heaps>(cases, "qon23+heaps");
    add_cases<memory::discard>(cases, "qon23+discard");
    return cases;
}

// Writes and reads a configuration-like tree of about 1,000,000 nodes in the
// library's binary form (through a file and through memory) and, for
// comparison, as XML with pugixml and tinyxml2. Prints nodes per second,
// MB/s and peak memory per node for each case.
//
//   qon_bench [nodes] [repeats] [work folder] [case filter]
//
// The filter, when given, runs only the cases whose "library/case" contains
// it, for example "memory".
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_tree.h"
#include "measure.h"
#include "qon/qon.h"

namespace {

constexpr std::uint32_t kSeed = 20261214;

struct qon_builder {
    qon::QonNode* top = nullptr;
    qon::QonNode* root(const char* name) {
        top = new qon::QonNode(name);
        return top;
    }
    qon::QonNode* child(qon::QonNode* p, const char* name) { return p->addChildNode(name); }
    void attr(qon::QonNode* n, const char* k, const char* v) { n->setAttr(k, v); }
    void text(qon::QonNode* n, const char* t) { n->text(t); }
};

struct pugi_builder {
    pugi::xml_document doc;
    pugi::xml_node root(const char* name) { return doc.append_child(name); }
    pugi::xml_node child(pugi::xml_node p, const char* name) { return p.append_child(name); }
    void attr(pugi::xml_node n, const char* k, const char* v) { n.append_attribute(k).set_value(v); }
    void text(pugi::xml_node n, const char* t) { n.text().set(t); }
};

struct tinyxml_builder {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root(const char* name) { return child(&doc, name); }
    tinyxml2::XMLElement* child(tinyxml2::XMLNode* p, const char* name) {
        return p->InsertEndChild(doc.NewElement(name))->ToElement();
    }
    void attr(tinyxml2::XMLElement* n, const char* k, const char* v) { n->SetAttribute(k, v); }
    void text(tinyxml2::XMLElement* n, const char* t) { n->SetText(t); }
};

std::size_t count_qon(const qon::QonNode& n) {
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

std::size_t count_pugi(const pugi::xml_document& doc) {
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

std::size_t count_tinyxml(const tinyxml2::XMLDocument& doc) {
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

std::string load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t file_size(const std::string& path) { return std::filesystem::file_size(path); }

struct bench_case {
    std::string library;
    std::string what;
    std::function<case_report()> body;
};

void* malloc_block(unsigned n) { return std::malloc(n); }

template <class Work>
double timed(Work&& work) {
    const double t0 = now_seconds();
    work();
    return now_seconds() - t0;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t nodes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::filesystem::path dir =
        argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path() / "qon-bench";
    const std::string filter = argc > 4 ? argv[4] : "";
    std::filesystem::create_directories(dir);
    const std::string qonFile = (dir / "tree.qon").string();
    const std::string xmlFile = (dir / "tree.xml").string();
    const std::string tinyFile = (dir / "tree-tinyxml2.xml").string();
    const config_tree tree(nodes, kSeed);

    auto qon_tree = [&] {
        qon_builder b;
        tree.build(b);
        return std::unique_ptr<qon::QonNode>(b.top);
    };
    auto with_heaps = [](std::function<case_report()> f) {
        return [f] {
            qon::CreateQonHeaps(1 << 20);
            case_report r = f();
            // The process ends right after; the heaps go with it.
            return r;
        };
    };

    auto qon_write_file = [&] {
        auto root = qon_tree();
        const double t = timed([&] { qon::QONwriteFile(qonFile.c_str(), *root); });
        return case_report{t, file_size(qonFile), nodes};
    };
    auto qon_write_memory = [&] {
        auto root = qon_tree();
        void* data = nullptr;
        unsigned size = 0;
        const double t = timed([&] { qon::QONwriteBuffer(data, size, *root, malloc_block); });
        std::free(data);
        return case_report{t, size, nodes};
    };
    auto qon_read_file = [&] {
        qon::QonNode root;
        const double t = timed([&] { qon::QONreadFile(qonFile.c_str(), root); });
        return case_report{t, file_size(qonFile), count_qon(root)};
    };
    auto qon_read_memory = [&] {
        std::string block = load(qonFile);
        qon::QonNode root;
        const double t =
            timed([&] { qon::QONreadBuffer(block.data(), static_cast<unsigned>(block.size()), root); });
        return case_report{t, block.size(), count_qon(root)};
    };
    auto check = [](bool ok, const char* what) {
        if (!ok) throw std::runtime_error(what);
    };

    std::vector<bench_case> cases = {
        {"qon23", "write file", qon_write_file},
        {"qon23", "write memory", qon_write_memory},
        {"qon23", "read file", qon_read_file},
        {"qon23", "read memory", qon_read_memory},
        {"qon23+heaps", "read file", with_heaps(qon_read_file)},
        {"qon23+heaps", "read memory", with_heaps(qon_read_memory)},
        {"pugixml", "save file",
         [&] {
             pugi_builder b;
             tree.build(b);
             const double t = timed([&] { b.doc.save_file(xmlFile.c_str(), "\t", pugi::format_raw); });
             return case_report{t, file_size(xmlFile), nodes};
         }},
        {"pugixml", "save memory",
         [&] {
             pugi_builder b;
             tree.build(b);
             struct string_writer : pugi::xml_writer {
                 std::string out;
                 void write(const void* data, size_t size) override {
                     out.append(static_cast<const char*>(data), size);
                 }
             } w;
             const double t = timed([&] { b.doc.save(w, "\t", pugi::format_raw); });
             return case_report{t, w.out.size(), nodes};
         }},
        {"pugixml", "load file",
         [&] {
             pugi::xml_document doc;
             const double t = timed([&] { check(bool(doc.load_file(xmlFile.c_str())), "pugixml load failed"); });
             return case_report{t, file_size(xmlFile), count_pugi(doc)};
         }},
        {"pugixml", "parse memory",
         [&] {
             std::string block = load(xmlFile);
             pugi::xml_document doc;
             const double t = timed([&] {
                 check(bool(doc.load_buffer_inplace(block.data(), block.size())), "pugixml parse failed");
             });
             return case_report{t, block.size(), count_pugi(doc)};
         }},
        {"tinyxml2", "save file",
         [&] {
             tinyxml_builder b;
             tree.build(b);
             const double t = timed([&] { b.doc.SaveFile(tinyFile.c_str(), true); });
             return case_report{t, file_size(tinyFile), nodes};
         }},
        {"tinyxml2", "save memory",
         [&] {
             tinyxml_builder b;
             tree.build(b);
             tinyxml2::XMLPrinter printer(nullptr, true);
             const double t = timed([&] { b.doc.Print(&printer); });
             return case_report{t, static_cast<std::size_t>(printer.CStrSize() - 1), nodes};
         }},
        {"tinyxml2", "load file",
         [&] {
             tinyxml2::XMLDocument doc;
             const double t = timed(
                 [&] { check(doc.LoadFile(xmlFile.c_str()) == tinyxml2::XML_SUCCESS, "tinyxml2 load failed"); });
             return case_report{t, file_size(xmlFile), count_tinyxml(doc)};
         }},
        {"tinyxml2", "parse memory",
         [&] {
             std::string block = load(xmlFile);
             tinyxml2::XMLDocument doc;
             const double t = timed([&] {
                 check(doc.Parse(block.data(), block.size()) == tinyxml2::XML_SUCCESS, "tinyxml2 parse failed");
             });
             return case_report{t, block.size(), count_tinyxml(doc)};
         }},
    };

    if (!filter.empty()) {
        for (const std::string& f : {qonFile, xmlFile, tinyFile}) {
            if (!std::filesystem::exists(f)) {
                std::fprintf(stderr, "qon_bench: %s is missing; run once without a filter to write it\n", f.c_str());
                return 2;
            }
        }
    }
    std::printf("tree: %zu nodes (0-5 attributes, short texts, depth <= 8), best of %d runs, each run in a fresh process\n\n",
                nodes, repeats);
    std::printf("%-12s %-13s %10s %9s %8s %12s %8s %11s\n", "library", "case", "nodes", "MB", "seconds",
                "nodes/s", "MB/s", "peak B/node");
    std::map<std::string, case_result> results;
    for (const bench_case& c : cases) {
        if (!filter.empty() && (c.library + "/" + c.what).find(filter) == std::string::npos) continue;
        case_result best;
        for (int i = 0; i < repeats; ++i) {
            case_result r = run_isolated(c.body);
            if (!r.ok) {
                best = r;
                break;
            }
            if (!best.ok || r.seconds < best.seconds) {
                const long peak = best.ok ? std::min(best.peakKiB, r.peakKiB) : r.peakKiB;
                best = r;
                best.peakKiB = peak;
            } else {
                best.peakKiB = std::min(best.peakKiB, r.peakKiB);
            }
        }
        if (!best.ok) {
            std::printf("%-12s %-13s failed: %s\n", c.library.c_str(), c.what.c_str(), best.error.c_str());
            continue;
        }
        const double mb = double(best.bytes) / 1e6;
        std::printf("%-12s %-13s %10zu %9.1f %8.3f %12.0f %8.1f %11.0f\n", c.library.c_str(), c.what.c_str(),
                    best.nodes, mb, best.seconds, double(best.nodes) / best.seconds, mb / best.seconds,
                    double(best.peakKiB) * 1024.0 / double(best.nodes));
        results[c.library + "/" + c.what] = best;
    }

    auto rate = [&](const char* key) {
        auto it = results.find(key);
        return it == results.end() ? 0.0 : double(it->second.nodes) / it->second.seconds;
    };
    auto perNode = [&](const char* key) {
        auto it = results.find(key);
        return it == results.end() ? 0.0 : double(it->second.peakKiB) * 1024.0 / double(it->second.nodes);
    };
    std::printf("\ntargets (reading the binary form against parsing the same tree's XML):\n");
    for (const char* ours : {"qon23/read memory", "qon23+heaps/read memory", "qon23/read file"}) {
        const char* pugiKey = std::string(ours).find("file") != std::string::npos ? "pugixml/load file"
                                                                                   : "pugixml/parse memory";
        const char* tinyKey = std::string(ours).find("file") != std::string::npos ? "tinyxml2/load file"
                                                                                   : "tinyxml2/parse memory";
        if (!results.count(ours) || !results.count(pugiKey) || !results.count(tinyKey)) continue;
        std::printf("  %-24s speed %.2fx pugixml (target >= 1), %.2fx tinyxml2 (target >= 3), memory/node "
                    "%.2fx pugixml (target <= 2)\n",
                    ours, rate(ours) / rate(pugiKey), rate(ours) / rate(tinyKey), perNode(ours) / perNode(pugiKey));
    }
    return 0;
}

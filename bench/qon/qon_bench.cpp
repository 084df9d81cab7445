// Writes and reads a configuration-like tree (700,000 nodes by default: its
// XML is about 50 MB) with qon23, and for comparison with expat alone,
// pugixml and tinyxml2, in alternating rounds.
//
// Every read is measured twice, in one fresh qon_read_* process per round:
// in-process (CPU time of the read call alone) and as a whole process (CPU
// time from start-up to exit: loading, reading, tearing the tree down). A
// child forked from this large process read noticeably slower at times
// than a program of its own does.
// qon23 is measured without and with its private heaps: qon23+heaps
// destroys the tree and then the heaps, qon23+discard discards the tree at
// once by destroying the heaps.
//
//   qon_bench [nodes] [rounds] [work folder] [case filter]
//
// The filter, when given, runs only the cases whose "library/case" contains
// it, for example "xml file".
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_tree.h"
#include "measure.h"
#include "qon/qon.h"
#include "read_cases.h"

namespace {

constexpr std::uint32_t kSeed = 20261214;
constexpr int kTimeoutSeconds = 600;

// Adapts qon23 to config_tree's builder interface; root allocates with new and leaves ownership to
// the caller through top.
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

// The document owns every node, so the pugixml handles are passed by value.
struct pugi_builder {
    pugi::xml_document doc;
    pugi::xml_node root(const char* name) { return doc.append_child(name); }
    pugi::xml_node child(pugi::xml_node p, const char* name) { return p.append_child(name); }
    void attr(pugi::xml_node n, const char* k, const char* v) { n.append_attribute(k).set_value(v); }
    void text(pugi::xml_node n, const char* t) { n.text().set(t); }
};

struct tinyxml_builder {
    tinyxml2::XMLDocument doc;
    // The root is inserted like any other element, as a child of the document itself.
    tinyxml2::XMLElement* root(const char* name) { return child(&doc, name); }
    tinyxml2::XMLElement* child(tinyxml2::XMLNode* p, const char* name) {
        return p->InsertEndChild(doc.NewElement(name))->ToElement();
    }
    void attr(tinyxml2::XMLElement* n, const char* k, const char* v) { n->SetAttribute(k, v); }
    void text(tinyxml2::XMLElement* n, const char* t) { n->SetText(t); }
};

std::size_t file_size(const std::string& path) { return std::filesystem::file_size(path); }

void* malloc_block(unsigned n) { return std::malloc(n); }

struct documents {
    std::string binary; // tree.qon, written by qon23
    std::string xml;    // tree.xml, written by pugixml, indented with tabs
};

// The documents every reader reads, and the table file qon23 loads.
case_report write_documents(const config_tree& tree, const documents& docs) {
    qon_builder q;
    tree.build(q);
    std::unique_ptr<qon::QonNode> root(q.top);
    qon::QONwriteFile(docs.binary.c_str(), *root);
    pugi_builder p;
    tree.build(p);
    // tree.xml keeps pugixml's default formatting with tab indents, while the timed save cases use
    // format_raw.
    if (!p.doc.save_file(docs.xml.c_str(), "\t", pugi::format_default)) throw std::runtime_error("tree.xml");
    // The table file goes beside tree.xml, in the work folder.
    std::ofstream(std::filesystem::path(docs.xml).parent_path() / "data.tbl", std::ios::binary)
        << "@\r\nNwindows-1251\r\n";
    // This runs in a child, so only the files on disk reach the caller, and the report is empty.
    return {};
}

struct write_case {
    std::string library;
    std::string what;
    std::function<case_report()> body;
};

std::vector<write_case> write_cases(const config_tree& tree, std::size_t nodes, const std::filesystem::path& dir) {
    const std::string qonFile = (dir / "written.qon").string();
    const std::string pugiFile = (dir / "written-pugixml.xml").string();
    const std::string tinyFile = (dir / "written-tinyxml2.xml").string();
    // The lambda captures tree by reference and the returned cases call it later, so the tree must
    // outlive them, as it does in main.
    auto qon_tree = [&tree] {
        qon_builder b;
        tree.build(b);
        return std::unique_ptr<qon::QonNode>(b.top);
    };
    return {
        {"qon23", "write file",
         [=] {
             auto root = qon_tree();
             // The tree is built before timed, so only serialisation is measured.
             const double t = timed([&] { qon::QONwriteFile(qonFile.c_str(), *root); });
             return case_report{t, file_size(qonFile), nodes};
         }},
        {"qon23", "write memory",
         [=] {
             auto root = qon_tree();
             void* data = nullptr;
             unsigned size = 0;
             const double t = timed([&] { qon::QONwriteBuffer(data, size, *root, malloc_block); });
             // The buffer was allocated by malloc_block, hence free.
             std::free(data);
             return case_report{t, size, nodes};
         }},
        {"pugixml", "save file",
         [=, &tree] {
             pugi_builder b;
             tree.build(b);
             const double t = timed([&] { b.doc.save_file(pugiFile.c_str(), "\t", pugi::format_raw); });
             return case_report{t, file_size(pugiFile), nodes};
         }},
        {"pugixml", "save memory",
         [=, &tree] {
             pugi_builder b;
             tree.build(b);
             // Collects pugixml's output chunks into one string, so the reported bytes are the
             // size of the whole document.
             struct string_writer : pugi::xml_writer {
                 std::string out;
                 void write(const void* data, size_t size) override {
                     out.append(static_cast<const char*>(data), size);
                 }
             } w;
             const double t = timed([&] { b.doc.save(w, "\t", pugi::format_raw); });
             return case_report{t, w.out.size(), nodes};
         }},
        {"tinyxml2", "save file",
         [=, &tree] {
             tinyxml_builder b;
             tree.build(b);
             const double t = timed([&] { b.doc.SaveFile(tinyFile.c_str(), true); });
             return case_report{t, file_size(tinyFile), nodes};
         }},
        {"tinyxml2", "save memory",
         [=, &tree] {
             tinyxml_builder b;
             tree.build(b);
             tinyxml2::XMLPrinter printer(nullptr, true);
             const double t = timed([&] { b.doc.Print(&printer); });
             // CStrSize counts the terminating null, hence the minus one.
             return case_report{t, static_cast<std::size_t>(printer.CStrSize() - 1), nodes};
         }},
    };
}

// The best (least CPU time) of the rounds; the lowest peak memory of them.
template <class Result>
void keep_best(Result& best, const Result& r, double Result::*seconds) {
    // A failed round is kept only until some round succeeds, so a later success replaces it.
    if (!r.ok) {
        if (!best.ok) best = r;
        return;
    }
    // The peak is the minimum over successful rounds, whichever round was fastest: rounds of (1.2
    // s, 500 KiB) and (1.0 s, 600 KiB) give 1.0 s with 500 KiB.
    const long peak = best.ok ? std::min(best.peakKiB, r.peakKiB) : r.peakKiB;
    if (!best.ok || r.*seconds < best.*seconds) best = r;
    best.peakKiB = peak;
}

std::string runner_for(const std::string& library) {
    // Computed once; this is the folder of the running executable, where the qon_read_* programs
    // are looked for.
    static const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // Everything from '+' on is dropped, so qon23+heaps and qon23+discard use the qon23 program;
    // without a '+', find returns npos and the whole name stays.
    return (dir / ("qon_read_" + library.substr(0, library.find('+')))).string();
}

// The read call's figures as the qon_read_* program printed them.
case_result read_call_of(const process_result& run) {
    case_result r;
    if (!run.ok) {
        r.error = run.error;
        return r;
    }
    // The program prints seconds, bytes and peak KiB, and nodes stays 0, because the element
    // counts come from main's separate counting pass.
    r.ok = std::sscanf(run.output.c_str(), "%lf %zu %ld", &r.seconds, &r.bytes, &r.peakKiB) == 3;
    if (!r.ok) r.error = "unreadable output: " + run.output;
    return r;
}

struct read_results {
    case_result inProcess;
    process_result whole;
};

} // namespace

int main(int argc, char** argv) {
    // Arguments are taken by position as nodes, rounds, work folder and filter; any missing
    // argument takes the default given here.
    const std::size_t nodes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 700000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::filesystem::path dir =
        argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path() / "qon-bench";
    const std::string filter = argc > 4 ? argv[4] : "";
    std::filesystem::create_directories(dir);
    const documents docs{(dir / "tree.qon").string(), (dir / "tree.xml").string()};
    const config_tree tree(nodes, kSeed);
    auto selected = [&](const std::string& library, const std::string& what) {
        // An empty filter selects every case; otherwise the filter is a substring match on
        // "library/what", so "xml file" matches both expat/xml file and qon23+heaps/xml file.
        return filter.empty() || (library + "/" + what).find(filter) != std::string::npos;
    };

    // The documents are written in a child, so the two trees built for them do not stay in this
    // process's allocator for later forks.
    const case_result written = run_isolated([&] { return write_documents(tree, docs); }, kTimeoutSeconds);
    if (!written.ok) {
        std::fprintf(stderr, "qon_bench: writing the documents failed: %s\n", written.error.c_str());
        return 1;
    }

    std::vector<write_case> writes = write_cases(tree, nodes, dir);
    std::vector<read_case> reads;
    // Each function returns a fresh vector of cases, which is moved into one list in this order;
    // that order is also the order of the read table.
    for (auto cases : {expat_read_cases, qon_read_cases, pugixml_read_cases, tinyxml2_read_cases})
        for (read_case& c : cases()) reads.push_back(std::move(c));

    std::map<std::string, case_result> writeResults;
    std::map<std::string, read_results> readResults;
    std::map<std::string, std::size_t> elements;
    // One untimed pass per selected read case records how many nodes the case reports, and the
    // read table divides by these counts.
    for (const read_case& c : reads) {
        if (!selected(c.library, c.what)) continue;
        // binary() picks tree.qon; otherwise the case reads tree.xml.
        const std::string& doc = c.binary() ? docs.binary : docs.xml;
        const case_result counted = run_isolated([&] { return c.read(doc, true); }, kTimeoutSeconds);
        elements[c.library + "/" + c.what] = counted.nodes;
    }
    // Each round runs every selected case once, so the rounds alternate between libraries instead
    // of repeating one case back to back.
    for (int round = 0; round < rounds; ++round) {
        for (const write_case& c : writes) {
            if (!selected(c.library, c.what)) continue;
            keep_best(writeResults[c.library + "/" + c.what], run_isolated(c.body, kTimeoutSeconds),
                      &case_result::seconds);
        }
        for (const read_case& c : reads) {
            if (!selected(c.library, c.what)) continue;
            const std::string& doc = c.binary() ? docs.binary : docs.xml;
            read_results& best = readResults[c.library + "/" + c.what];
            // The arguments are program, library, case name and document, and keep_best treats the
            // two kinds of figures separately, so their best rounds may differ.
            const process_result run = run_program({runner_for(c.library), c.library, c.what, doc}, kTimeoutSeconds);
            keep_best(best.inProcess, read_call_of(run), &case_result::seconds);
            keep_best(best.whole, run, &process_result::cpuSeconds);
        }
    }

    std::printf(
        "tree: %zu nodes (0-5 attributes, short texts, depth <= 8); tree.xml %.1f MB, tree.qon %.1f MB\n"
        "best of %d alternating rounds, CPU seconds (user + system)\n\n",
        nodes, double(file_size(docs.xml)) / 1e6, double(file_size(docs.binary)) / 1e6, rounds);
    std::printf("%-14s %-13s %8s %12s %8s %11s\n", "writing", "case", "seconds", "nodes/s", "MB/s", "peak B/node");
    for (const write_case& c : writes) {
        auto it = writeResults.find(c.library + "/" + c.what);
        if (it == writeResults.end()) continue;
        const case_result& r = it->second;
        if (!r.ok) {
            std::printf("%-14s %-13s failed: %s\n", c.library.c_str(), c.what.c_str(), r.error.c_str());
            continue;
        }
        // The per-node peak converts KiB to bytes: 140,000 KiB over 700,000 nodes prints 205.
        std::printf("%-14s %-13s %8.3f %12.0f %8.1f %11.0f\n", c.library.c_str(), c.what.c_str(), r.seconds,
                    double(r.nodes) / r.seconds, double(r.bytes) / 1e6 / r.seconds,
                    double(r.peakKiB) * 1024.0 / double(r.nodes));
    }

    std::printf("\n%-14s %-13s %9s | %-39s | %s\n", "", "", "", "in-process (the read call)",
                "whole process (start-up to exit)");
    std::printf("%-14s %-13s %9s | %8s %10s %7s %11s | %8s %8s %8s\n", "reading", "case", "elements", "seconds",
                "nodes/s", "MB/s", "peak B/node", "seconds", "wall", "peak MB");
    for (const read_case& c : reads) {
        const std::string key = c.library + "/" + c.what;
        auto it = readResults.find(key);
        if (it == readResults.end()) continue;
        const case_result& r = it->second.inProcess;
        const process_result& w = it->second.whole;
        // A case is printed as failed when the best round of either measurement failed.
        if (!r.ok || !w.ok) {
            std::printf("%-14s %-13s failed: %s %s\n", c.library.c_str(), c.what.c_str(), r.error.c_str(),
                        w.error.c_str());
            continue;
        }
        // The element count comes from the counting pass, not from this round's read.
        const double n = double(elements[key]);
        std::printf("%-14s %-13s %9.0f | %8.3f %10.0f %7.1f %11.0f | %8.3f %8.3f %8.1f\n", c.library.c_str(),
                    c.what.c_str(), n, r.seconds, n / r.seconds, double(r.bytes) / 1e6 / r.seconds,
                    double(r.peakKiB) * 1024.0 / n, w.cpuSeconds, w.wallSeconds, double(w.peakKiB) / 1024.0);
    }

    // Speed ratios: the peer's time over ours, so above 1 is faster than the peer.
    auto ratios = [&](const std::string& ours, const std::string& peer, const char* note) {
        auto a = readResults.find(ours), b = readResults.find(peer);
        // Skips pairs where either case was filtered out or failed.
        if (a == readResults.end() || b == readResults.end() || !a->second.inProcess.ok || !b->second.inProcess.ok ||
            !a->second.whole.ok || !b->second.whole.ok)
            return;
        // For example, a peer at 0.9 s and ours at 0.6 s print 1.50x.
        std::printf("  %-28s %5.2fx %-20s in-process, %5.2fx whole process%s\n", ours.c_str(),
                    b->second.inProcess.seconds / a->second.inProcess.seconds, peer.c_str(),
                    b->second.whole.cpuSeconds / a->second.whole.cpuSeconds, note);
    };
    std::printf("\nspeed against expat alone (its time / ours; target for qon23 >= 0.80):\n");
    // Expat alone is the reference for both file and memory XML input.
    for (const char* library : {"qon23", "qon23+heaps", "qon23+discard", "pugixml", "tinyxml2"}) {
        for (const char* what : {"xml file", "xml memory"})
            ratios(std::string(library) + "/" + what, std::string("expat/") + what, "");
    }
    std::printf("\nqon23's binary form against pugixml parsing the same tree as XML:\n");
    for (const char* library : {"qon23", "qon23+heaps", "qon23+discard"}) {
        ratios(std::string(library) + "/binary memory", "pugixml/xml memory", "");
        ratios(std::string(library) + "/binary file", "pugixml/xml file", "");
    }
    std::printf("\nqon23's XML reading against pugixml:\n");
    for (const char* library : {"qon23", "qon23+heaps", "qon23+discard"}) {
        ratios(std::string(library) + "/xml memory", "pugixml/xml memory", " (qon23 reads no texts from memory)");
        ratios(std::string(library) + "/xml file", "pugixml/xml file", "");
    }
    return 0;
}

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "qon/qon.h"

namespace qon_test {

// A fresh folder per test, removed afterwards.
class temp_dir {
public:
    temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qon-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The document made of the header and the given fields, each zero-terminated.
inline std::string qon_document(const std::vector<std::string>& fields) {
    std::string doc("QON_2.0 -- Queued Object Notation", 33);
    doc.push_back('\0');
    for (const std::string& f : fields) {
        doc += f;
        doc.push_back('\0');
    }
    return doc;
}

// A readable description of a whole tree, for comparing trees in assertions:
// every name, attribute (in order), text and child (in order).
inline std::string describe(const qon::QonNode& node) {
    std::string out;
    std::vector<std::pair<const qon::QonNode*, int>> stack{{&node, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        out += std::to_string(depth) + "<" + n->name() + ">";
        for (unsigned i = 0; i < n->attrCount(); ++i)
            out += std::string("[") + n->getAttrName(i, "") + "=" + n->getAttrByPos(i, "") + "]";
        out += std::string("{") + n->text() + "}" + std::to_string(n->nodeCount()) + "\n";
        for (unsigned i = n->nodeCount(); i-- > 0;) stack.emplace_back(n->getChildNode(i), depth + 1);
    }
    return out;
}

enum class field_use { name, value };

// Random field contents: any byte but zero, sometimes long. Names stay within
// what the file reader accepts for them (16383 bytes), values and texts grow.
inline std::string random_field(std::mt19937& rng, field_use use, bool allowEmpty = true) {
    std::uniform_int_distribution<int> kind(0, 9), byte(1, 255), shortLen(1, 20);
    std::size_t len;
    const int k = kind(rng);
    if (k == 0)
        len = allowEmpty ? 0 : 1;
    else if (k == 9)
        len = use == field_use::name ? 16383 : 20000 + rng() % 20000;
    else
        len = std::size_t(shortLen(rng));
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(byte(rng)));
    return s;
}

// Builds a random tree below root; attribute names are unique without regard
// to ASCII case so that a round trip must keep every one of them.
inline void random_tree(std::mt19937& rng, qon::QonNode& root, int nodes) {
    std::vector<qon::QonNode*> all{&root};
    auto fill = [&](qon::QonNode& n) {
        n.name(random_field(rng, field_use::name).c_str());
        n.text(random_field(rng, field_use::value).c_str());
        const int attrs = int(rng() % 5);
        for (int a = 0; a < attrs; ++a) {
            std::string name = random_field(rng, field_use::name, false);
            // Unique without regard to case, and still within 16383 bytes.
            name = name.substr(0, 16370) + "#" + std::to_string(a);
            n.setAttr(name.c_str(), random_field(rng, field_use::value).c_str());
        }
    };
    fill(root);
    for (int i = 1; i < nodes; ++i) {
        qon::QonNode* parent = all[rng() % all.size()];
        qon::QonNode* child = parent->addChildNode("");
        fill(*child);
        all.push_back(child);
    }
}

inline void* malloc_block(unsigned n) { return std::malloc(n); }

} // namespace qon_test

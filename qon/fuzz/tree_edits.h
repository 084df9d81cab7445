#pragma once

// Edits a tree the way programs change a document after reading it, and
// checks that each edit did what it says. The choices come from the fuzz
// input, so the fuzzer steers them as well as the document.
//
// The readers leave lists of exactly their length and node strings in
// node-data blocks; the edits grow and shrink those lists, replace strings
// with longer and shorter ones (also with pieces of the node's own strings),
// move subtrees and free them. The fuzz targets run the same edits on a tree
// read in general memory and on one read with the private heaps, compare the
// two results and tear both down, the second before DestroyQonHeaps.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qon/qon.h"

namespace qon_fuzz {

// Names, attributes with their values, texts and children all equal.
inline bool same_tree(const qon::QonNode& a, const qon::QonNode& b) {
    std::vector<std::pair<const qon::QonNode*, const qon::QonNode*>> stack{{&a, &b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (std::string(x->name()) != y->name() || std::string(x->text()) != y->text() ||
            x->attrCount() != y->attrCount() || x->nodeCount() != y->nodeCount())
            return false;
        for (unsigned i = 0; i < x->attrCount(); ++i) {
            if (std::string(x->getAttrName(i, "")) != y->getAttrName(i, "") ||
                std::string(x->getAttrByPos(i, "")) != y->getAttrByPos(i, ""))
                return false;
        }
        for (unsigned i = 0; i < x->nodeCount(); ++i) stack.emplace_back(x->getChildNode(i), y->getChildNode(i));
    }
    return true;
}

// The input read again as a stream of choices; each pass over it differs.
class edit_choices {
public:
    edit_choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned next(unsigned n) {
        if (size_ == 0 || n == 0) return 0;
        const unsigned v = data_[at_ % size_] + 7u * static_cast<unsigned>(at_ / size_);
        ++at_;
        return v % n;
    }
    // Lengths around the inline limit of strings, the node-data block
    // classes and the largest pooled block.
    std::string value() {
        static const std::size_t lengths[] = {0, 1, 7, 15, 16, 17, 31, 32, 33, 100, 511, 513, 4100, 17000};
        const std::size_t n = lengths[next(sizeof lengths / sizeof lengths[0])];
        const char first = static_cast<char>('a' + next(26));
        std::string s(n, first);
        for (std::size_t i = 1; i < n; i += 5) s[i] = static_cast<char>('0' + (i % 10));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline void nodes_of(qon::QonNode& root, std::vector<qon::QonNode*>& out) {
    out.clear();
    std::vector<qon::QonNode*> stack{&root};
    while (!stack.empty() && out.size() < 4096) {
        qon::QonNode* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        for (unsigned i = n->nodeCount(); i-- > 0;) stack.push_back(n->getChildNode(i));
    }
}

inline std::string ascii_upper(const char* s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

inline const char* broken_edit_property(qon::QonNode& root, const std::uint8_t* data, std::size_t size) {
    edit_choices choose(data, size);
    std::vector<qon::QonNode*> nodes;
    for (int edit = 0; edit < 24; ++edit) {
        nodes_of(root, nodes);
        qon::QonNode& n = *nodes[choose.next(static_cast<unsigned>(nodes.size()))];
        const unsigned attrs = n.attrCount(), children = n.nodeCount();
        const unsigned attr = choose.next(attrs), child = choose.next(children);
        switch (choose.next(11)) {
        case 0: { // a new attribute, or a new value for one of that name
            const std::string name = "fz" + std::to_string(edit), value = choose.value();
            const bool had = n.getAttr(name.c_str(), nullptr) != nullptr;
            n.setAttr(name.c_str(), value.c_str());
            if (n.attrCount() != attrs + (had ? 0 : 1)) return "setAttr did not add exactly one attribute";
            if (value != n.getAttr(name.c_str(), "")) return "setAttr did not store the value";
            break;
        }
        case 1: { // a value replaced through the name in other letter case
            if (!attrs) break;
            const std::string name = n.getAttrName(attr, ""), value = choose.value();
            n.setAttr(ascii_upper(name.c_str()).c_str(), value.c_str());
            if (n.attrCount() != attrs || name != n.getAttrName(attr, "") || value != n.getAttrByPos(attr, ""))
                return "setAttr of an existing name did not replace its value in place";
            break;
        }
        case 2: { // values taken from the node's own attributes, also while the list grows
            if (!attrs) break;
            const unsigned from = choose.next(attrs);
            const char* source = n.getAttrByPos(from, "");
            const std::string value = source + std::strlen(source) / 2;
            if (choose.next(2)) {
                n.setAttr(n.getAttrName(attr, ""), source + std::strlen(source) / 2);
                if (n.attrCount() != attrs || value != n.getAttrByPos(attr, ""))
                    return "setAttr with a piece of an attribute of its own stored another value";
            } else {
                const std::string name = "own" + std::to_string(edit);
                const bool had = n.getAttr(name.c_str(), nullptr) != nullptr;
                n.setAttr(name.c_str(), source + std::strlen(source) / 2);
                if (n.attrCount() != attrs + (had ? 0 : 1) || value != n.getAttr(name.c_str(), ""))
                    return "a new attribute with a piece of an attribute of its own stored another value";
            }
            break;
        }
        case 3: { // name or text replaced, also by a piece of itself or of the other one
            const bool renaming = choose.next(2) != 0;
            const char* own = renaming ? n.name() : n.text();
            const char* other = renaming ? n.text() : n.name();
            const unsigned how = choose.next(3);
            const std::string fresh = how == 0 ? choose.value() : std::string();
            const char* piece = how == 0 ? fresh.c_str() : how == 1 ? own : other;
            piece += std::strlen(piece) / 2;
            const std::string expected = piece;
            if (renaming) {
                n.name(piece);
                if (expected != n.name()) return "renaming stored another name";
            } else {
                n.text(piece);
                if (expected != n.text()) return "replacing the text stored another text";
            }
            break;
        }
        case 4: { // an attribute removed
            if (!attrs) break;
            const std::string name = n.getAttrName(attr, "");
            if (!n.eraseAttr(ascii_upper(name.c_str()).c_str()) || n.attrCount() != attrs - 1 ||
                n.getAttr(name.c_str(), nullptr))
                return "eraseAttr did not remove exactly the attribute";
            break;
        }
        case 5: { // a child destroyed
            if (n.eraseChild(&n)) return "eraseChild destroyed a node that is not a child";
            if (!children) break;
            if (!n.eraseChild(n.getChildNode(child)) || n.nodeCount() != children - 1)
                return "eraseChild did not remove exactly the child";
            break;
        }
        case 6: { // a child ripped off, then destroyed directly or appended again
            if (!children) break;
            qon::QonNode* ripped = n.getChildNode(child);
            if (!n.ripOffChild(ripped) || n.nodeCount() != children - 1)
                return "ripOffChild did not remove exactly the child";
            if (choose.next(2)) {
                delete ripped;
            } else {
                n.addChildNode(ripped);
                if (n.getChildNode(children - 1) != ripped) return "a ripped off child was not appended again";
            }
            break;
        }
        case 7: { // a new child with an attribute and a text
            const std::string name = choose.value(), text = choose.value();
            qon::QonNode* made = n.addChildNode(name.c_str());
            made->setAttr("fz", text.c_str());
            made->text(text.c_str());
            if (n.nodeCount() != children + 1 || n.getChildNode(children) != made || name != made->name() ||
                text != made->getAttr("FZ", "") || text != made->text())
                return "addChildNode did not append the child as made";
            break;
        }
        case 8: { // a node replaced by a copy of one of its own children
            if (!children) break;
            qon::QonNode expected;
            qon::QONcopy(*n.getChildNode(child), expected);
            qon::QONcopy(*n.getChildNode(child), n);
            if (!same_tree(expected, n)) return "QONcopy onto the owner of the source made another tree";
            break;
        }
        case 9: { // every child destroyed at once
            n.clear_child();
            if (n.nodeCount() != 0) return "clear_child left children";
            break;
        }
        case 10: { // attributes copied to another node
            qon::QonNode& to = *nodes[choose.next(static_cast<unsigned>(nodes.size()))];
            n.copyAllAttrTo(to);
            for (unsigned i = 0; i < n.attrCount(); ++i)
                if (std::string(n.getAttrByPos(i, "")) != to.getAttr(n.getAttrName(i, ""), ""))
                    return "copyAllAttrTo did not copy every value";
            break;
        }
        }
    }
    return nullptr;
}

} // namespace qon_fuzz

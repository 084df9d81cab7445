#pragma once

#include <cstddef>
#include <typeinfo>

#include "qon/node/QonNode.h"

namespace qon::detail {

// What the readers need beyond the public node interface.
struct node_access {
    static QonNode* newNode(const QonNode& owner, const char* name, QonNode* parent) {
        return owner.newNode(name, parent);
    }
    static void deleteNode(const QonNode& owner, QonNode* node) { owner.deleteNode(node); }
    // A plain node, as QonNode::newNode makes it, with a name of known length.
    static QonNode* newPlainNode(const char* name, std::size_t nameLength, QonNode* parent) {
        return new QonNode(name, nameLength, parent);
    }
    static void setAttr(QonNode& node, const char* name, std::size_t nameLength, const char* value,
                        std::size_t valueLength) {
        node.storeAttr(name, nameLength, value, valueLength);
    }
    // Room for `extra` more entries, so that a list read with a known count
    // is allocated once and without slack.
    static void reserveAttributes(QonNode& node, std::size_t extra);
    static void reserveChildren(QonNode& node, std::size_t extra);
    // The virtual setters, bypassed for plain nodes (whose setters only copy)
    // because the reader already knows the length.
    static void setName(QonNode& node, const char* s, std::size_t n) {
        if (typeid(node) == typeid(QonNode))
            node.name_.assign(s, n, node_storage);
        else
            node.name(s);
    }
    static void setText(QonNode& node, const char* s, std::size_t n) {
        if (typeid(node) == typeid(QonNode))
            node.text_.assign(s, n, node_storage);
        else
            node.text(s);
    }
    // Every string a node holds, for conversions in place.
    static qon_string& nameOf(QonNode& node) { return node.name_; }
    static qon_string& textOf(QonNode& node) { return node.text_; }
    static qon_attribute_list& attributesOf(QonNode& node);
};

} // namespace qon::detail

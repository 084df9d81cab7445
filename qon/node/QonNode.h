#pragma once

#include <cstddef>
#include <utility>

#include "qon/export.h"
#include "qon/memory/object_allocator.h"
#include "qon/node/compact_list.h"
#include "qon/node/qon_string.h"

namespace qon {

class QonNode;
namespace detail {
struct node_access;
} // namespace detail

using qon_attribute = std::pair<qon_string, qon_string>;
// Attribute arrays are node data; child arrays come from the list heap.
using qon_attribute_list = compact_list<qon_attribute, heap_kind::node_data>;
using qon_child_list = compact_list<QonNode*, heap_kind::list>;

// A named node with ordered attributes, a text and owned children.
// Derived node classes override newNode/deleteNode so that every child the
// library creates, including those made by the readers, is of their class.
class QON_API QonNode {
public:
    QonNode(const char* name = 0, QonNode* parent = 0);
    virtual ~QonNode();

    static void* operator new(std::size_t bytes);
    // Sized, so that the node heap gets back exactly the block of a derived
    // class's object.
    static void operator delete(void* p, std::size_t bytes);

    virtual void clear();
    virtual void clear_child();
    virtual const char* name() const;
    virtual void name(const char* const value);
    virtual const char* text() const;
    virtual void text(const char* const value);
    virtual bool eraseChild(QonNode* child);
    virtual bool ripOffChild(QonNode* child);

    QonNode* parent() const { return parent_; }
    void parent(QonNode* p) { parent_ = p; }

    unsigned nodeCount() const;
    unsigned attrCount() const;

    // Returns none when no node could be made. Throws std::bad_alloc when the
    // child list cannot grow (the new node is then destroyed).
    QonNode* addChildNode(const char* name);
    // Throws std::bad_alloc when no node could be made.
    QonNode& node(const char* name);
    // Takes ownership; the child's parent link is left as it is. Throws
    // std::bad_alloc when the child list cannot grow (ownership stays with
    // the caller then).
    void addChildNode(QonNode* child);

    QonNode* getChildNode(unsigned index);
    const QonNode* getChildNode(unsigned index) const;
    QonNode* getChildNodeByName(const char* name);
    QonNode* getChildNodeByNameEx(const char* path);
    QonNode* getChildNodeByAtrValue(const char* attr, const char* value);

    void eraseSelf();

    bool eqName(const char* s) const;

    const char* getAttr(const char* name, const char* def) const;
    const char* getAttrByPos(unsigned index, const char* def) const;
    const char* getAttrName(unsigned index, const char* def) const;
    long getLongAttr(const char* name, long def) const;
    double getDoubleAttr(const char* name, double def) const;
    bool getBoolAttr(const char* name, bool def) const;

    void setAttr(const char* name, const char* value);
    void setAttr(const char* name, bool value);
    void setAttr(const char* name, int value);
    void setAttr(const char* name, long value);
    void setAttr(const char* name, unsigned long value);
    void setAttr(const char* name, double value);
    bool eraseAttr(const char* name);
    void copyAllAttrTo(QonNode& dest) const;

protected:
    // Nodes are not copied; QONcopy makes deep copies.
    QonNode(const QonNode& other);
    QonNode& operator=(const QonNode& other);

    virtual QonNode* newNode(const char* name, QonNode* parent) const;
    virtual void deleteNode(QonNode* node) const;

private:
    friend struct detail::node_access;

    // For readers that know the name's length.
    QonNode(const char* name, std::size_t nameLength, QonNode* parent);

    const qon_attribute* findAttr(const char* name) const;
    // setAttr for callers that know both lengths; name is not none.
    void storeAttr(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength);
    void destroyChildren() noexcept;
    // Removes child from the list without destroying it; false if absent.
    bool detach(QonNode* child);

    qon_attribute_list attributes_;
    qon_child_list children_;
    qon_string name_;
    qon_string text_;
    QonNode* parent_;
};

} // namespace qon

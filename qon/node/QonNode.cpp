/*
 * A tree node that holds a name, text, an attribute list and the children it owns, with each node
 * object taken from the node heap. Deleting a node deletes its whole subtree, without deep
 * recursion: a thread-local queue holds the children, and a release batch returns their blocks to
 * the heaps in groups. Attribute names and child names are compared without regard to ASCII case,
 * and numeric setters store their values as text. node_access lets readers fill and reserve the
 * lists directly.
 */
#include "qon/node/QonNode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

#include "qon/memory/heaps.h"
#include "qon/node/ascii.h"
#include "qon/node/node_access.h"

namespace qon {

using detail::ascii_iequal;

namespace {
const char* orEmpty(const char* s) { return s ? s : ""; }

// Destroying a subtree must not recurse once per level: while one teardown
// runs on this thread, nodes destroyed inside it queue their children here
// instead of destroying them at once. The queue is worked off after each
// child of the first node, last queued first, so nodes still go in the
// order recursion would take: each subtree in list order before its next
// sibling. The state has no destructor, so a tree destroyed after this
// thread's own data (a static one at exit) still finds it usable; its
// array lives only while a teardown runs.
struct teardown_state {
    bool active = false;
    QonNode** pending = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    // Grows the array by doubling, starting at 64 entries; it returns false without queueing when
    // realloc fails.
    bool push(QonNode* node) noexcept {
        if (size == capacity) {
            const std::size_t more = capacity ? capacity * 2 : 64;
            void* grown = std::realloc(pending, more * sizeof(QonNode*));
            if (!grown) return false;
            pending = static_cast<QonNode**>(grown);
            capacity = more;
        }
        pending[size++] = node;
        return true;
    }
    void release() noexcept {
        std::free(pending);
        pending = nullptr;
        size = capacity = 0;
    }
};
[[gnu::tls_model("initial-exec")]] thread_local teardown_state t_teardown;
} // namespace

QonNode::QonNode(const char* name, QonNode* parent) : QonNode(name, name ? std::strlen(name) : 0, parent) {}

QonNode::QonNode(const char* name, std::size_t nameLength, QonNode* parent)
    : name_(name, nameLength, detail::node_storage), parent_(parent) {}

// Copying gives an empty node with no parent; nothing of the source is taken, and assignment below
// likewise changes nothing.
QonNode::QonNode(const QonNode&) : QonNode(nullptr, nullptr) {}

QonNode& QonNode::operator=(const QonNode&) { return *this; }

QonNode::~QonNode() {
    attributes_.clear();
    name_ = "";
    text_ = "";
    parent_ = nullptr;
    // The children go last, after this node's own strings are emptied.
    destroyChildren();
}

void* QonNode::operator new(std::size_t bytes) { return detail::heap_allocate(heap_kind::node, bytes); }

void QonNode::operator delete(void* p, std::size_t bytes) { detail::heap_deallocate(heap_kind::node, p, bytes); }

void QonNode::destroyChildren() noexcept {
    qon_child_list& children = children_;
    teardown_state& td = t_teardown;
    // Inside a running teardown the children are only queued, from last to first, so the first
    // child ends on top of the queue.
    if (td.active) {
        // Queued untouched: a large subtree's nodes are visited once, when
        // their turn comes.
        for (unsigned i = children.size(); i-- > 0;) {
            QonNode* c = children[i];
            if (!td.push(c)) {
                c->parent_ = nullptr; // this node is gone before c is
                delete c;             // out of memory: one level of recursion instead
            }
        }
        children.clear();
        return;
    }
    // Only the outermost call reaches here; it owns the queue and the release batch for the whole
    // subtree.
    td.active = true;
    {
        detail::release_batch batch;
        for (QonNode* c : children) {
            delete c;
            // Worked example: A has children B and C, and B has D and E. Deleting B queues E and
            // then D; D is popped, then E, and only then C is deleted, which is recursion's order.
            while (td.size) {
                QonNode* next = td.pending[--td.size];
                if (td.size) __builtin_prefetch(td.pending[td.size - 1], 1);
                next->parent_ = nullptr; // its parent is gone
                delete next;
            }
        }
    }
    children.clear();
    // The array is freed after each teardown, so the thread-local state never holds memory between
    // teardowns.
    td.release();
    td.active = false;
}

void QonNode::clear() {
    attributes_.clear();
    name_ = "";
    text_ = "";
    parent_ = nullptr;
    clear_child();
}

void QonNode::clear_child() {
    // Each child starts its own teardown here, because none is active.
    for (QonNode* c : children_) deleteNode(c);
    children_.clear();
}

const char* QonNode::name() const { return name_.c_str(); }
void QonNode::name(const char* const value) {
    // A null value stores a length of zero.
    name_.assign(value, value ? std::strlen(value) : 0, detail::node_storage);
}
const char* QonNode::text() const { return text_.c_str(); }
void QonNode::text(const char* const value) {
    text_.assign(value, value ? std::strlen(value) : 0, detail::node_storage);
}

bool QonNode::eraseChild(QonNode* child) {
    if (!detach(child)) return false;
    delete child;
    return true;
}

bool QonNode::ripOffChild(QonNode* child) { return detach(child); }

// Removes only the first matching pointer and neither deletes the child nor changes its parent_;
// after ripOffChild the caller owns it.
bool QonNode::detach(QonNode* child) {
    qon_child_list& children = children_;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (*it == child) {
            children.erase(it);
            return true;
        }
    }
    return false;
}

unsigned QonNode::nodeCount() const { return static_cast<unsigned>(children_.size()); }
unsigned QonNode::attrCount() const { return static_cast<unsigned>(attributes_.size()); }

QonNode* QonNode::addChildNode(const char* name) {
    // newNode yields null only when memory runs out; if appending then throws, the fresh node is
    // deleted before the exception goes on.
    QonNode* child = newNode(name, this);
    if (!child) return nullptr;
    try {
        addChildNode(child);
    } catch (...) {
        deleteNode(child);
        throw;
    }
    return child;
}

QonNode& QonNode::node(const char* name) {
    QonNode* child = addChildNode(name);
    // Unlike addChildNode, a failure is thrown rather than returned as null.
    if (!child) throw std::bad_alloc();
    return *child;
}

void QonNode::addChildNode(QonNode* child) { children_.push_back(child); }

QonNode* QonNode::getChildNode(unsigned index) {
    const qon_child_list& children = children_;
    return index < children.size() ? children[index] : nullptr;
}

const QonNode* QonNode::getChildNode(unsigned index) const { return const_cast<QonNode*>(this)->getChildNode(index); }

QonNode* QonNode::getChildNodeByName(const char* name) {
    if (!name) return nullptr;
    for (QonNode* c : children_) {
        if (ascii_iequal(c->name(), name)) return c;
    }
    return nullptr;
}

// The path is a run of names, each ended by a NUL, with an empty name closing it. For example,
// "a\0b\0\0" finds a child a and then its child b; a missing step gives null, and a null path
// gives this node.
QonNode* QonNode::getChildNodeByNameEx(const char* path) {
    QonNode* at = this;
    if (!path) return at;
    for (const char* step = path; *step && at; step += std::strlen(step) + 1) {
        at = at->getChildNodeByName(step);
    }
    return at;
}

QonNode* QonNode::getChildNodeByAtrValue(const char* attr, const char* value) {
    const char* wanted = orEmpty(value);
    for (QonNode* c : children_) {
        // A child without the attribute compares as "", so a null or empty value also matches it.
        if (ascii_iequal(c->getAttr(attr, ""), wanted)) return c;
    }
    return nullptr;
}

void QonNode::eraseSelf() {
    // eraseChild deletes this node when the parent holds it; otherwise this node deletes itself.
    if (parent_ && parent_->eraseChild(this)) return;
    delete this;
}

// Compared with case, unlike the lookups by name.
bool QonNode::eqName(const char* s) const { return s && std::strcmp(name(), s) == 0; }

const qon_attribute* QonNode::findAttr(const char* name) const {
    if (!name) return nullptr;
    // The first name equal without regard to ASCII case wins.
    for (const qon_attribute& a : attributes_) {
        if (ascii_iequal(a.first.c_str(), name)) return &a;
    }
    return nullptr;
}

const char* QonNode::getAttr(const char* name, const char* def) const {
    const qon_attribute* a = findAttr(name);
    return a ? a->second.c_str() : def;
}

const char* QonNode::getAttrByPos(unsigned index, const char* def) const {
    const qon_attribute_list& attrs = attributes_;
    return index < attrs.size() ? attrs[index].second.c_str() : def;
}

const char* QonNode::getAttrName(unsigned index, const char* def) const {
    const qon_attribute_list& attrs = attributes_;
    return index < attrs.size() ? attrs[index].first.c_str() : def;
}

long QonNode::getLongAttr(const char* name, long def) const {
    const qon_attribute* a = findAttr(name);
    // Text that holds no number yields 0, not def.
    return a ? std::strtol(a->second.c_str(), nullptr, 10) : def;
}

double QonNode::getDoubleAttr(const char* name, double def) const {
    const qon_attribute* a = findAttr(name);
    return a ? std::strtod(a->second.c_str(), nullptr) : def;
}

bool QonNode::getBoolAttr(const char* name, bool def) const {
    const qon_attribute* a = findAttr(name);
    // Only the exact text "1" is true, so "true" reads as false.
    return a ? std::strcmp(a->second.c_str(), "1") == 0 : def;
}

void QonNode::setAttr(const char* name, const char* value) {
    if (!name) return;
    value = orEmpty(value);
    storeAttr(name, std::strlen(name), value, std::strlen(value));
}

void QonNode::storeAttr(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength) {
    if (nameLength == 0) return;
    qon_attribute_list& attrs = attributes_;
    // Names equal without regard to case have the same length.
    for (qon_attribute& a : attrs) {
        // On a match, the value is replaced and the stored name keeps its original spelling of
        // case.
        if (static_cast<std::size_t>(a.first.length()) == nameLength && ascii_iequal(a.first.c_str(), name)) {
            a.second.assign(value, valueLength, detail::node_storage);
            return;
        }
    }
    attrs.emplace_back(std::piecewise_construct, std::forward_as_tuple(name, nameLength, detail::node_storage),
                       std::forward_as_tuple(value, valueLength, detail::node_storage));
}

void QonNode::setAttr(const char* name, bool value) { setAttr(name, value ? "1" : "0"); }
// Any nonzero int is stored as "1", so 42 reads back as "1".
void QonNode::setAttr(const char* name, int value) { setAttr(name, value != 0); }

void QonNode::setAttr(const char* name, long value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%ld", value);
    setAttr(name, digits);
}

void QonNode::setAttr(const char* name, unsigned long value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lu", value);
    setAttr(name, digits);
}

void QonNode::setAttr(const char* name, double value) {
    char digits[512]; // "%f" of the largest double has over 300 digits
    // "%f" keeps six decimals: 0.5 is stored as "0.500000".
    std::snprintf(digits, sizeof digits, "%f", value);
    setAttr(name, digits);
}

bool QonNode::eraseAttr(const char* name) {
    qon_attribute_list& attrs = attributes_;
    const qon_attribute* a = findAttr(name);
    if (!a) return false;
    // The index comes from the found pointer's offset into the contiguous list.
    attrs.erase(attrs.begin() + (a - attrs.data()));
    return true;
}

void QonNode::copyAllAttrTo(QonNode& dest) const {
    if (&dest == this) return;
    // Attributes that dest already has under the same name are overwritten.
    for (const qon_attribute& a : attributes_) dest.setAttr(a.first.c_str(), a.second.c_str());
}

QonNode* QonNode::newNode(const char* name, QonNode* parent) const {
    try {
        return new QonNode(name, parent);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void QonNode::deleteNode(QonNode* node) const { delete node; }

namespace detail {

namespace {
template <class List>
void reserveMore(List& list, std::size_t extra) {
    // The wanted size is clamped to the list's limit, so reserving never asks for more than that
    // list allows.
    const std::size_t limit = List::max_size();
    std::size_t want = list.size() + extra;
    if (want > limit) want = limit;
    list.reserve(static_cast<unsigned>(want));
}
} // namespace

qon_attribute_list& node_access::attributesOf(QonNode& node) { return node.attributes_; }

void node_access::reserveAttributes(QonNode& node, std::size_t extra) { reserveMore(node.attributes_, extra); }

void node_access::reserveChildren(QonNode& node, std::size_t extra) { reserveMore(node.children_, extra); }

} // namespace detail
} // namespace qon

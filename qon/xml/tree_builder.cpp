/*
 * Builds a tree from the parser's element, text and CDATA events, keeping every open element on
 * open_ with the point where its children begin in waiting_ and its text begins in text_.
 * make_child puts each new node on waiting_, and end_element moves that element's block of waiting
 * children into the node at once, stores its text and rewinds textSize_ so the parent's text goes
 * on where it stopped. finish does the same for elements still open, and the destructor calls it.
 */
#include "qon/xml/tree_builder.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "qon/node/node_access.h"
#include "qon/xml/string_length.h"

namespace qon::detail {

namespace {
bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
} // namespace

// plain_ holds only when root's type is QonNode itself, not a type derived from it.
xml_tree_builder::xml_tree_builder(QonNode& root) : root_(root), plain_(typeid(root) == typeid(QonNode)) {
    // The buffer is sized ahead; textSize_, not size(), counts the bytes in use, and the size only
    // ever grows.
    text_.resize(4096);
}

xml_tree_builder::~xml_tree_builder() { finish(); }

void xml_tree_builder::start_element(const char* name, const char** attributes) {
    if (open_.empty()) {
        // The root takes the name directly, not through a derived setter,
        // and keeps the text it had: new character data follows it.
        node_access::nameOf(root_) = name;
        // The root is pushed before its old text is fed back, because character_data ignores calls
        // while no element is open.
        open_.push({&root_, waiting_.size(), textSize_});
        const qon_string& text = node_access::textOf(root_);
        character_data(text.c_str(), static_cast<std::size_t>(text.length()));
    } else {
        QonNode* child = make_child(name);
        open_.push({child, waiting_.size(), textSize_});
    }
    store_attributes(*open_.top().node, attributes);
}

void xml_tree_builder::end_element() {
    if (open_.empty()) return;
    const open_element top = open_.top();
    adopt_waiting(*top.node, top.firstChild);
    store_text(*top.node, top.textStart, true);
    // Rewinding drops this element's text, so the parent's next character data lands right after
    // the parent's earlier text.
    textSize_ = top.textStart;
    open_.pop();
}

void xml_tree_builder::start_cdata() {
    if (open_.empty()) return;
    // The section is closed by end_element like any element, so its text is trimmed the same way.
    QonNode* child = make_child("!CDATA");
    open_.push({child, waiting_.size(), textSize_});
}

void xml_tree_builder::character_data(const char* s, std::size_t n) {
    if (open_.empty()) return;
    // Blanks are skipped only while the top element has no text yet; "  a b" is stored as "a b",
    // and later inner blanks stay.
    if (textSize_ == open_.top().textStart) {
        while (n && blank(*s)) {
            ++s;
            --n;
        }
    }
    if (n == 0) return;
    // Doubles past the need: 4000 bytes in use plus 200 new ones resize the buffer to 8400.
    if (text_.size() - textSize_ < n) text_.resize((textSize_ + n) * 2);
    std::memcpy(text_.data() + textSize_, s, n);
    textSize_ += n;
}

void xml_tree_builder::finish() noexcept {
    while (!open_.empty()) {
        const open_element top = open_.top();
        try {
            adopt_waiting(*top.node, top.firstChild);
        } catch (const std::bad_alloc&) {
            // Children that cannot be adopted are deleted, so no node is left outside the tree and
            // unowned.
            for (std::size_t i = top.firstChild; i < waiting_.size(); ++i)
                node_access::deleteNode(*top.node, waiting_.data()[i]);
            waiting_.truncate(top.firstChild);
        }
        try {
            store_text(*top.node, top.textStart, false);
        } catch (const std::bad_alloc&) {
            // The text stays as it was.
        }
        textSize_ = top.textStart;
        open_.pop();
    }
}

QonNode* xml_tree_builder::make_child(const char* name) {
    QonNode* parent = open_.top().node;
    QonNode* child = plain_ ? node_access::newPlainNode(name, string_length(name), parent)
                            : node_access::newNode(*parent, name, parent);
    // A null node becomes bad_alloc, which the reader keeps as the parse's failure.
    if (!child) throw std::bad_alloc();
    try {
        waiting_.push(child);
    } catch (...) {
        // A child that cannot be queued is deleted before rethrowing, since nothing else holds it.
        node_access::deleteNode(*parent, child);
        throw;
    }
    return child;
}

void xml_tree_builder::store_attributes(QonNode& node, const char** attributes) {
    std::size_t n = 0;
    while (attributes[2 * n]) ++n;
    if (n == 0) return;
    node_access::reserveAttributes(node, n);
    for (const char** a = attributes; *a; a += 2)
        node_access::setAttr(node, a[0], string_length(a[0]), a[1], string_length(a[1]));
}

void xml_tree_builder::store_text(QonNode& node, std::size_t from, bool trimEnd) {
    const char* s = text_.data() + from;
    std::size_t n = textSize_ - from;
    if (trimEnd) {
        while (n && blank(s[n - 1])) --n;
    }
    node_access::textOf(node).assign(s, n, node_storage);
}

void xml_tree_builder::adopt_waiting(QonNode& parent, std::size_t from) {
    const std::size_t n = waiting_.size() - from;
    if (n == 0) return;
    node_access::reserveChildren(parent, n);
    for (std::size_t i = from; i < waiting_.size(); ++i) parent.addChildNode(waiting_.data()[i]);
    waiting_.truncate(from);
}

} // namespace qon::detail

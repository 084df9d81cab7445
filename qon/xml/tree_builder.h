#pragma once

#include <cstddef>
#include <vector>

#include "qon/memory/growing_stack.h"
#include "qon/node/QonNode.h"

namespace qon::detail {

// Turns the parser's events into a tree below a given root.
//
// A document of a million elements must cost little more than parsing it,
// so each element is built with as few allocations as it can have: its
// attributes go into an array of exactly their number, its children wait on
// a stack until the element ends and then move into an array of exactly
// their number, and its character data gathers in one shared buffer and is
// stored once, trimmed. Leading blanks are dropped as they arrive, since
// trimming would drop them anyway.
//
// Whatever has been built is in the tree once finish() has run, also after
// a failure; the destructor runs it when the caller did not.
class xml_tree_builder {
public:
    explicit xml_tree_builder(QonNode& root);
    ~xml_tree_builder();
    xml_tree_builder(const xml_tree_builder&) = delete;
    xml_tree_builder& operator=(const xml_tree_builder&) = delete;

    // attributes: names and values alternating, ended by none.
    void start_element(const char* name, const char** attributes);
    void end_element();
    void character_data(const char* s, std::size_t n);
    // A CDATA section is a child named "!CDATA" holding the section's text.
    void start_cdata();

    // Hands every child still waiting to its parent and stores the texts of
    // the elements still open, untrimmed at their end.
    void finish() noexcept;

private:
    struct open_element {
        QonNode* node;
        std::size_t firstChild; // its children from here on in waiting_
        std::size_t textStart;  // its text from here on in text_
    };

    QonNode* make_child(const char* name);
    void store_attributes(QonNode& node, const char** attributes);
    void store_text(QonNode& node, std::size_t from, bool trimEnd);
    void adopt_waiting(QonNode& parent, std::size_t from);

    QonNode& root_;
    // The root is a plain node, so every node its reader makes is one too and
    // can be made without the virtual factory.
    const bool plain_;
    growing_stack<open_element> open_;
    growing_stack<QonNode*> waiting_;
    std::vector<char> text_;
    std::size_t textSize_ = 0; // bytes of text_ in use
};

} // namespace qon::detail

/*
 * Tests QonNode's attributes, child lookups, ownership and destruction. Attribute names match
 * without regard to case but keep their first spelling and position. Typed setters store values as
 * text, and typed getters parse them back or return a default for missing names. Two derived
 * classes override newNode so that every child a test adds has the derived type. counted_node
 * counts live nodes to show which nodes each erase, rip-off or clear destroys, while logging_node
 * records the destruction order and whether a parent was still set. Further tests destroy a
 * million-level tree and a tree owned by a thread_local at thread exit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qon/node/QonNode.h"
#include "test_support.h"

using qon::QonNode;

namespace {

TEST(QonNode, SetAttrMatchesNamesWithoutCaseAndKeepsFirstSpellingAndPlace) {
    QonNode n("n");
    n.setAttr("Color", "red");
    n.setAttr("size", "1");
    // COLOR matches Color, so only the value is replaced; the name keeps its spelling and position
    // 0.
    n.setAttr("COLOR", "blue");
    ASSERT_EQ(n.attrCount(), 2u);
    EXPECT_STREQ(n.getAttrName(0, nullptr), "Color");
    EXPECT_STREQ(n.getAttr("color", nullptr), "blue");
    EXPECT_STREQ(n.getAttrByPos(1, nullptr), "1");
    // Past the end, both positional getters return the default.
    EXPECT_STREQ(n.getAttrByPos(2, "def"), "def");
    EXPECT_STREQ(n.getAttrName(2, "def"), "def");

    // An empty or null name is ignored.
    n.setAttr("", "x");
    n.setAttr(static_cast<const char*>(nullptr), "x");
    EXPECT_EQ(n.attrCount(), 2u);
    // A null value is stored as an empty string.
    n.setAttr("empty", static_cast<const char*>(nullptr));
    EXPECT_STREQ(n.getAttr("EMPTY", nullptr), "");

    // Erasing ignores case and reports whether anything was removed; the second call finds
    // nothing.
    EXPECT_TRUE(n.eraseAttr("SIZE"));
    EXPECT_FALSE(n.eraseAttr("size"));
    EXPECT_EQ(n.attrCount(), 2u);
    // Erasing position 1 moves empty up from 2 to 1.
    EXPECT_STREQ(n.getAttrName(1, nullptr), "empty");
}

TEST(QonNode, SetAttrTakesValuesAndNamesFromTheNodesOwnAttributes) {
    // Each value lives inside the attribute list, which has to grow for the
    // new attribute: the value must be read before the list moves.
    QonNode n("n");
    n.setAttr("a", "short");
    for (int i = 0; i < 40; ++i) {
        const std::string name = "copy" + std::to_string(i);
        // The value pointer comes from the node's own list, which may move when copy<i> is
        // appended.
        n.setAttr(name.c_str(), n.getAttr("a", nullptr));
        // The name pointer is the first attribute's own, so a is overwritten with the value at
        // position i, which always holds short.
        n.setAttr(n.getAttrName(0, nullptr), n.getAttrByPos(static_cast<unsigned>(i), nullptr));
    }
    // a plus 40 copies.
    ASSERT_EQ(n.attrCount(), 41u);
    for (unsigned i = 1; i < n.attrCount(); ++i) EXPECT_STREQ(n.getAttrByPos(i, nullptr), "short") << i;
    EXPECT_STREQ(n.getAttr("a", nullptr), "short");
}

TEST(QonNode, TypedAttributesFormatAndParse) {
    QonNode n;
    struct {
        void (*set)(QonNode&);
        const char* stored;
    } cases[] = {
        {[](QonNode& x) { x.setAttr("v", 5); }, "1"}, // int is a truth value
        {[](QonNode& x) { x.setAttr("v", 0); }, "0"},
        {[](QonNode& x) { x.setAttr("v", true); }, "1"},
        {[](QonNode& x) { x.setAttr("v", 5L); }, "5"},
        {[](QonNode& x) { x.setAttr("v", -7L); }, "-7"},
        {[](QonNode& x) { x.setAttr("v", 4294967295UL); }, "4294967295"},
        {[](QonNode& x) { x.setAttr("v", 2.5); }, "2.500000"},
    };
    for (const auto& c : cases) {
        c.set(n);
        EXPECT_STREQ(n.getAttr("v", nullptr), c.stored);
    }
    n.setAttr("num", "42abc");
    // Parsing stops at the first non-digit, so 42abc reads as 42.
    EXPECT_EQ(n.getLongAttr("num", -1), 42);
    EXPECT_EQ(n.getLongAttr("missing", -1), -1);
    n.setAttr("d", "2.25");
    // The name matches although its case differs.
    EXPECT_DOUBLE_EQ(n.getDoubleAttr("D", 0), 2.25);
    EXPECT_DOUBLE_EQ(n.getDoubleAttr("missing", 9.5), 9.5);
    // Only the exact text 1 is true: true, 01, empty and 2 all read as false, even with a default
    // of true.
    for (const char* notTrue : {"true", "01", "", "2"}) {
        n.setAttr("b", notTrue);
        EXPECT_FALSE(n.getBoolAttr("b", true)) << notTrue;
    }
    n.setAttr("b", "1");
    EXPECT_TRUE(n.getBoolAttr("b", false));
    // The default applies only when the attribute is missing.
    EXPECT_TRUE(n.getBoolAttr("missing", true));
}

TEST(QonNode, ChildLookups) {
    QonNode root("root");
    QonNode* item = root.addChildNode("Item");
    // node() adds a new Item rather than returning the first one, as the EXPECT_NE below shows.
    QonNode& second = root.node("Item");
    QonNode* other = root.addChildNode("other");
    item->setAttr("id", "A");
    other->setAttr("ID", "b");
    QonNode* deep = second.addChildNode("leaf");
    EXPECT_EQ(root.nodeCount(), 3u);
    EXPECT_EQ(item->parent(), &root);
    EXPECT_NE(item, &second);

    EXPECT_EQ(root.getChildNodeByName("ITEM"), item);
    // eqName compares with case, unlike getChildNodeByName, and is false for null.
    EXPECT_TRUE(item->eqName("Item"));
    EXPECT_FALSE(item->eqName("ITEM"));
    EXPECT_FALSE(item->eqName(nullptr));
    EXPECT_EQ(root.getChildNode(2), other);
    EXPECT_EQ(root.getChildNode(3), nullptr);

    // Both the attribute name and the value match without case, so ID=b is found by id and B.
    EXPECT_EQ(root.getChildNodeByAtrValue("id", "B"), other);
    // item has id, second has none and other has ID, so second is the first child without it.
    EXPECT_EQ(root.getChildNodeByAtrValue("id", ""), &second); // the first child lacking it
    EXPECT_EQ(root.getChildNodeByAtrValue("id", "zz"), nullptr);

    // A path is a list of names, each ended by a zero byte, with an empty name at the end. Each
    // step takes the first child of that name, so item leads to the first Item, which has no leaf.
    const char path[] = "item\0LEAF\0";
    EXPECT_EQ(root.getChildNodeByNameEx(path), nullptr); // the first Item has no leaf
    const char toFirst[] = "item\0";
    EXPECT_EQ(root.getChildNodeByNameEx(toFirst), item);
    // After the rename, second is the only child with that name.
    second.name("Second");
    const char toLeaf[] = "second\0leaf\0";
    EXPECT_EQ(root.getChildNodeByNameEx(toLeaf), deep);
    // An empty or null path gives the node itself.
    EXPECT_EQ(root.getChildNodeByNameEx(""), &root);
    EXPECT_EQ(root.getChildNodeByNameEx(nullptr), &root);
    const char missing[] = "second\0nope\0";
    EXPECT_EQ(root.getChildNodeByNameEx(missing), nullptr);
}

// Counts constructions and destructions so that tests see exactly which
// nodes were destroyed and that children are made by the derived class.
struct counted_node : QonNode {
    // alive drops on each destruction; made only grows.
    static inline int alive = 0;
    static inline int made = 0;
    explicit counted_node(const char* name = nullptr, QonNode* parent = nullptr) : QonNode(name, parent) {
        ++alive;
        ++made;
    }
    ~counted_node() override { --alive; }

protected:
    // addChildNode creates children through this, so they are counted too.
    QonNode* newNode(const char* name, QonNode* parent) const override { return new counted_node(name, parent); }
};

TEST(QonNode, EraseRipOffEraseSelfAndClearOwnership) {
    counted_node::alive = 0;
    {
        counted_node root("root");
        QonNode* a = root.addChildNode("a");
        QonNode* b = root.addChildNode("b");
        a->addChildNode("a1");
        EXPECT_EQ(counted_node::alive, 4);

        QonNode stranger("s");
        // A node that is not a child is neither erased nor detached.
        EXPECT_FALSE(root.eraseChild(&stranger));
        EXPECT_FALSE(root.ripOffChild(&stranger));
        EXPECT_EQ(counted_node::alive, 4);

        // ripOffChild takes b out of the list without destroying it, so the test must delete b
        // itself.
        EXPECT_TRUE(root.ripOffChild(b));
        EXPECT_EQ(root.nodeCount(), 1u);
        EXPECT_EQ(b->parent(), &root); // left as it was
        b->setAttr("still", "usable");
        EXPECT_STREQ(b->getAttr("still", nullptr), "usable");
        delete b;
        EXPECT_EQ(counted_node::alive, 3);

        // Erasing a also destroys its child a1, taking alive from 3 to 1.
        EXPECT_TRUE(root.eraseChild(a)); // with its child
        EXPECT_EQ(counted_node::alive, 1);

        QonNode* c = root.addChildNode("c");
        // With a parent, eraseSelf goes through that parent.
        c->addChildNode("c1")->eraseSelf(); // removed from c and destroyed
        EXPECT_EQ(c->nodeCount(), 0u);
        c->eraseSelf();
        EXPECT_EQ(root.nodeCount(), 0u);
        EXPECT_EQ(counted_node::alive, 1);

        QonNode* d = root.addChildNode("d");
        d->setAttr("x", "1");
        d->addChildNode("d1");
        // clear resets the name, parent link, attributes and children but leaves d in root's list.
        d->clear();
        EXPECT_STREQ(d->name(), "");
        EXPECT_EQ(d->parent(), nullptr);
        EXPECT_EQ(d->attrCount(), 0u);
        EXPECT_EQ(d->nodeCount(), 0u);
        EXPECT_EQ(root.getChildNode(0), d); // still in its parent's list
        // root and d.
        EXPECT_EQ(counted_node::alive, 2);

        // A node without a parent destroys itself.
        QonNode* lone = new QonNode("lone");
        // lone and its child are plain QonNode objects, so alive does not change.
        lone->addChildNode("x");
        lone->eraseSelf();

        // An appended node is owned without its parent link being touched.
        QonNode* adopted = new counted_node("adopted");
        // root now destroys adopted with the rest at scope end, which brings alive to 0.
        root.addChildNode(adopted);
        EXPECT_EQ(adopted->parent(), nullptr);
        EXPECT_EQ(counted_node::alive, 3);
    }
    EXPECT_EQ(counted_node::alive, 0);
}

TEST(QonNode, DestroysAMillionLevelTreeWithoutRecursion) {
    counted_node::alive = 0;
    {
        counted_node root("root");
        QonNode* at = &root;
        // Each new child becomes the next parent, building one chain a million deep.
        for (int i = 0; i < 1000000; ++i) at = at->addChildNode("level");
        EXPECT_EQ(counted_node::alive, 1000001);
        // clear_child destroys the whole chain while root stays.
        root.clear_child();
        EXPECT_EQ(counted_node::alive, 1);
        at = &root;
        // This second chain goes with root's destructor at scope end.
        for (int i = 0; i < 1000000; ++i) at = at->addChildNode("level");
    }
    EXPECT_EQ(counted_node::alive, 0);
}

} // namespace

namespace {
// Writes down, as it goes, its name and whether it still had a parent.
struct logging_node : QonNode {
    static inline std::vector<std::string> log;
    logging_node(const char* name, QonNode* parent) : QonNode(name, parent), label_(name) {}
    // The parent link is read during destruction; ^ marks a node whose parent was still set.
    ~logging_node() override { log.push_back(label_ + (parent() ? "^" : "")); }

protected:
    QonNode* newNode(const char* name, QonNode* parent) const override { return new logging_node(name, parent); }

private:
    std::string label_;
};
} // namespace

TEST(QonNode, SubtreesGoInListOrderAndNoNodeSeesAParentThatIsGone) {
    logging_node::log.clear();
    auto* a = new logging_node("a", nullptr);
    QonNode* b = a->addChildNode("b");
    QonNode* d = b->addChildNode("d");
    d->addChildNode("f");
    b->addChildNode("e");
    a->addChildNode("c");
    // Deleting a destroys its subtree depth-first in list order: b, then b's subtree d, f, e, then
    // c.
    delete a;
    // The first node's children still have it (it is mid-destruction, as
    // with recursion); deeper nodes outlive their parents and see none.
    const std::vector<std::string> expected = {"a", "b^", "d", "f", "e", "c^"};
    EXPECT_EQ(logging_node::log, expected);
}

TEST(QonNode, ATreeDestroyedWhileItsThreadEndsIsStillTornDownSafely) {
    // The thread's own tree goes at thread exit, after everything the thread
    // set up later, including what subtree teardown keeps per thread.
    std::thread([] {
        // A thread_local is destroyed at thread exit, after early has already gone at the end of
        // the lambda.
        thread_local std::unique_ptr<QonNode> late;
        late = std::make_unique<QonNode>("late");
        late->addChildNode("a")->addChildNode("b")->addChildNode("c");
        QonNode early("early");
        early.addChildNode("a")->addChildNode("b")->addChildNode("c");
    }).join();
}

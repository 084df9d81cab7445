/*
 * Checks the CRC-32 and MD5 sums of node trees and the flat C-style node functions. The sums cover
 * node names and attribute names and values, joined depth-first with no separators and with texts
 * left out, so trees of different shapes with the same joined bytes give equal sums. With
 * childrenOnly the node's own name and attributes are skipped. The flat tests first give every
 * function a null node to check its fallback result. They then build, query, save and reread a
 * tree, and convert wide-character names through the C locale and through a UTF-8 locale.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "qon/qon.h"
#include "test_support.h"

using qon::QonNode;

namespace {

// Both sums of one node, so each test can compare them together.
struct sums {
    unsigned long crc;
    std::string md5;
};

// buf receives 32 hex digits and a terminator; both sums are taken with the same childrenOnly
// setting.
sums of(QonNode& n, bool childrenOnly = false) {
    char buf[33];
    qon::QONcalcMD5(n, buf, childrenOnly);
    return {qon::QONcalcCRC32(n, childrenOnly), buf};
}

// Reference values of the bytes "abc" and of no bytes (RFC 1321, zlib).
const sums kAbc{0x352441c2UL, "900150983cd24fb0d6963f7d28e17f72"};
// Input of no bytes gives a CRC of 0 and the empty-input MD5; a childrenOnly sum of a leaf must
// equal these.
const sums kNothing{0UL, "d41d8cd98f00b204e9800998ecf8427e"};

TEST(QonChecksum, InputIsNamesAndAttributesWithoutSeparatorsOrTexts) {
    QonNode abc("abc");
    // The text is not hashed, so a node named abc sums exactly like the three bytes abc.
    abc.text("any text");
    EXPECT_EQ(of(abc).crc, kAbc.crc);
    EXPECT_EQ(of(abc).md5, kAbc.md5);

    QonNode a("a");
    // Name a, attribute name b and value c join to the same three bytes, which shows that no
    // separator is added between them.
    a.setAttr("b", "c");
    EXPECT_EQ(of(a).crc, kAbc.crc);
    EXPECT_EQ(of(a).md5, kAbc.md5);

    // Depth-first: a, then child b with attribute (x, y), then its child c;
    // then the sibling d.
    QonNode tree("a");
    QonNode* b = tree.addChildNode("b");
    b->setAttr("x", "y");
    b->addChildNode("c")->text("ignored");
    tree.addChildNode("d");
    // Read depth-first, the tree gives a, b, x, y, c, d, which joined is this single name.
    QonNode flat("abxycd");
    EXPECT_EQ(of(tree).crc, of(flat).crc);
    EXPECT_EQ(of(tree).md5, of(flat).md5);
    QonNode childrenPart("bxycd");
    // With childrenOnly the root's own a is dropped, leaving bxycd.
    EXPECT_EQ(of(tree, true).md5, of(childrenPart).md5);
}

TEST(QonChecksum, ChildrenOnlyOfALeafIsTheChecksumOfNothing) {
    QonNode leaf("leaf");
    leaf.setAttr("k", "v");
    // The leaf's own attribute is skipped as well, so nothing at all is hashed.
    EXPECT_EQ(of(leaf, true).crc, kNothing.crc);
    EXPECT_EQ(of(leaf, true).md5, kNothing.md5);
}

TEST(QonChecksum, TextChangesDoNotCountButNameAndValueChangesDo) {
    std::mt19937 rng(7);
    QonNode root;
    // The fixed seed builds the same random tree on every run.
    qon_test::random_tree(rng, root, 100);
    const sums before = of(root);
    // Only a child's text changes, so neither sum may move.
    root.getChildNode(0)->text("changed");
    EXPECT_EQ(of(root).crc, before.crc);
    EXPECT_EQ(of(root).md5, before.md5);
    // A new attribute adds bytes to the hashed input, so both sums change.
    root.getChildNode(0)->setAttr("new", "attribute");
    EXPECT_NE(of(root).crc, before.crc);
    EXPECT_NE(of(root).md5, before.md5);
}

TEST(QonFlat, NodeOfNoneGivesTheNoneResults) {
    // Given a null node, each getter returns null, zero or the caller's default, and each setter
    // or deleter must simply return.
    EXPECT_EQ(_GetNodeNameA(nullptr), nullptr);
    EXPECT_EQ(_GetNodeCount(nullptr), 0u);
    EXPECT_EQ(_GetChildNode(nullptr, 0), nullptr);
    EXPECT_EQ(_GetChildNodeByNameA(nullptr, "x"), nullptr);
    EXPECT_EQ(_CreateChildNodeA(nullptr, "x"), nullptr);
    EXPECT_EQ(_GetAttrCount(nullptr), 0u);
    EXPECT_EQ(_GetAttrByPosA(nullptr, 0, "def"), nullptr);
    EXPECT_EQ(_GetAttrNameA(nullptr, 0, "def"), nullptr);
    const char* def = "def";
    // The very default pointer is handed back.
    EXPECT_EQ(_GetAttrA(nullptr, "x", def), def);
    EXPECT_EQ(_GetAttrLongA(nullptr, "x", 5), 5);
    EXPECT_EQ(_GetAttrInt64A(nullptr, "x", -9), -9);
    EXPECT_EQ(_GetAttrDoubleA(nullptr, "x", 1.5), 1.5);
    EXPECT_EQ(_ReadQonNodeA(nullptr), nullptr);
    EXPECT_EQ(_ReadQonNodeW(nullptr), nullptr);
    _FreeQonNode(nullptr);
    _DeleteNode(nullptr);
    _SetNodeNameA(nullptr, "x");
    _SetAttrA(nullptr, "x", "y");
    _SetAttrLongA(nullptr, "x", 1);
    _SetAttrInt64A(nullptr, "x", 1);
    _SetAttrDoubleA(nullptr, "x", 1);
    _DeleteAttrA(nullptr, "x");
    QonNode n;
    // Either side of the copy may be null.
    _CopyAttr(nullptr, &n);
    _CopyAttr(&n, nullptr);
    char buf[33];
    EXPECT_EQ(_QonNodeMD5(nullptr, buf, false), nullptr);
    EXPECT_EQ(_QonNodeCRC32(nullptr, false), 0u);
}

TEST(QonFlat, BuildsReadsAndChecksATree) {
    // A lone node named abc sums like the bytes abc.
    QonNode* root = _AllocQonNodeA("abc");
    ASSERT_NE(root, nullptr);
    char buf[33];
    EXPECT_EQ(std::string(_QonNodeMD5(root, buf, false)), kAbc.md5);
    EXPECT_EQ(_QonNodeCRC32(root, false), kAbc.crc);

    QonNode* child = _CreateChildNodeA(root, "Child");
    EXPECT_EQ(child->parent(), root);
    // Lookup by name ignores case.
    EXPECT_EQ(_GetChildNodeByNameA(root, "CHILD"), child);
    EXPECT_EQ(_GetChildNode(root, 0), child);
    // An index equal to the count is one past the end and gives null.
    EXPECT_EQ(_GetChildNode(root, _GetNodeCount(root)), nullptr);

    _SetAttrInt64A(child, "big", -1);
    // 64-bit values are stored as decimal text.
    EXPECT_STREQ(_GetAttrA(child, "big", nullptr), "-1");
    _SetAttrInt64A(child, "big", INT64_MIN);
    // INT64_MIN survives the round trip, and the attribute name matches although its case differs.
    EXPECT_EQ(_GetAttrInt64A(child, "BIG", 0), INT64_MIN);
    EXPECT_EQ(_GetAttrInt64A(child, "missing", 123456789012345LL), 123456789012345LL);
    _SetAttrLongA(child, "long", -42);
    EXPECT_EQ(_GetAttrLongA(child, "long", 0), -42);
    _SetAttrDoubleA(child, "d", 0.25);
    // Doubles are stored with six decimals.
    EXPECT_STREQ(_GetAttrA(child, "d", nullptr), "0.250000");
    EXPECT_EQ(_GetAttrDoubleA(child, "d", 0), 0.25);
    EXPECT_EQ(_GetAttrCount(child), 3u);
    // Attributes keep the order they were added in (big, long, d), so position 1 is long.
    EXPECT_STREQ(_GetAttrNameA(child, 1, nullptr), "long");
    // A position past the end returns the given default.
    EXPECT_STREQ(_GetAttrByPosA(child, 9, "none"), "none");
    // Deleting by name also ignores case.
    _DeleteAttrA(child, "LONG");
    EXPECT_EQ(_GetAttrCount(child), 2u);

    // A null name gives an empty name.
    QonNode* other = _AllocQonNodeA(nullptr);
    EXPECT_STREQ(_GetNodeNameA(other), "");
    _SetAttrA(other, "big", "kept name case?");
    // The copy replaces the value of other's existing big with child's and adds d, so other ends
    // with 2 attributes and big stays at position 0.
    _CopyAttr(child, other);
    EXPECT_STREQ(_GetAttrNameA(other, 0, nullptr), "big");
    EXPECT_STREQ(_GetAttrA(other, "big", nullptr), "-9223372036854775808");
    EXPECT_EQ(_GetAttrCount(other), 2u);
    _SetNodeNameA(other, "renamed");
    EXPECT_STREQ(_GetNodeNameA(other), "renamed");
    _FreeQonNode(other);

    // A node with a parent is removed through that parent, leaving root without children.
    _DeleteNode(child); // through its parent
    EXPECT_EQ(_GetNodeCount(root), 0u);

    qon_test::temp_dir dir;
    const std::string path = dir.file("flat.qon");
    _CreateChildNodeA(root, "saved");
    qon::QONwriteFile(path.c_str(), *root);
    // Without a parent the node deletes itself and its child with it.
    _DeleteNode(root); // no parent: destroys itself

    QonNode* read = _ReadQonNodeA(path.c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(_GetNodeNameA(read), "abc");
    EXPECT_STREQ(_GetNodeNameA(_GetChildNode(read, 0)), "saved");
    _FreeQonNode(read);

    // The path is ASCII, so widening each char gives the same path.
    const std::wstring widePath(path.begin(), path.end());
    QonNode* wide = _ReadQonNodeW(widePath.c_str());
    ASSERT_NE(wide, nullptr);
    _FreeQonNode(wide);

    const std::string notQon = dir.file("not.qon");
    qon_test::write_bytes(notQon, "this is not a document of the binary form at all");
    // A file not in the binary form and a missing file both give null.
    EXPECT_EQ(_ReadQonNodeA(notQon.c_str()), nullptr);
    EXPECT_EQ(_ReadQonNodeA(dir.file("missing").c_str()), nullptr);
}

TEST(QonFlat, WideNamesAreConvertedThroughTheLocale) {
    QonNode* ascii = _AllocQonNodeW(L"plain");
    ASSERT_NE(ascii, nullptr);
    EXPECT_STREQ(_GetNodeNameA(ascii), "plain");
    _FreeQonNode(ascii);
    QonNode* none = _AllocQonNodeW(nullptr);
    EXPECT_STREQ(_GetNodeNameA(none), "");
    _FreeQonNode(none);

    // In the C locale a non-ASCII character cannot be converted.
    EXPECT_EQ(_AllocQonNodeW(L"gr\u00fc\u00df"), nullptr);
    // newlocale fails when the locale is not installed, and the test is then skipped.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    if (!utf8) GTEST_SKIP() << "en_US.UTF-8 is not installed";
    // uselocale switches only this thread's locale, and the old one is put back straight after the
    // conversion.
    locale_t old = uselocale(utf8);
    QonNode* converted = _AllocQonNodeW(L"gr\u00fc\u00df");
    uselocale(old);
    freelocale(utf8);
    ASSERT_NE(converted, nullptr);
    // The UTF-8 bytes of the two non-ASCII characters.
    EXPECT_STREQ(_GetNodeNameA(converted), "gr\xc3\xbc\xc3\x9f");
    _FreeQonNode(converted);
}

} // namespace

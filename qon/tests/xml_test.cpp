/*
 * Tests the XML writer and the file, stream and buffer readers over QonNode trees: exact output
 * shape, escaping and trimming, text joining, merging, errors, loaded encoding tables and
 * randomized round trips. ToXml writes through XMLwriteBuffer, and FromXmlFile reads through
 * XMLreadFile on an in-memory FILE. ErrorOf turns a thrown qon_error into its message. The buffer
 * reader is expected to keep only elements and attributes, so its results are compared with
 * file-read trees stripped of texts and CDATA. Encoding checks depend on the process-wide handler
 * filled by QONinitEncodingHandler.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qon;

namespace {

// The writer allocates its output through the callback, so the lambda's malloc is paired with
// std::free here.
std::string ToXml(const QonNode& root, const char* encoding = "utf-8", bool indent = true) {
    void* data = nullptr;
    unsigned size = 0;
    XMLwriteBuffer(
        data, size, root, encoding, [](unsigned n) { return std::malloc(n); }, indent);
    std::string text(static_cast<char*>(data), size);
    std::free(data);
    return text;
}

// Reads XML text the way a file is read (texts and CDATA included).
void FromXmlFile(const std::string& text, QonNode& root, bool clear = true) {
    // fmemopen provides a FILE over the string's bytes, so the file reader runs, keeping texts and
    // CDATA, without touching the disk.
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    // ASSERT_NE inside a void helper returns only from the helper, not from the calling test.
    ASSERT_NE(file, nullptr);
    // The FILE is closed on both paths, and the exception is rethrown unchanged for the caller.
    try {
        XMLreadFile(file, root, clear);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}

// Returns an empty string when no qon_error is thrown. Any other exception propagates.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const qon_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Indented output adds two spaces per level and puts each text on its own line. An empty or null
// encoding is declared as windows-1251, and a node with no text and no children is written
// self-closing.
TEST(QonXmlWrite, TheDocumentShapes) {
    QonNode config("config");
    config.setAttr("version", "2");
    config.addChildNode("item")->text("x");
    EXPECT_EQ(ToXml(config),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<config version=\"2\">\n"
              "  <item>\n"
              "  x\n"
              "  </item>\n"
              "</config>\n");
    EXPECT_EQ(ToXml(config, "", false),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
              "<config version=\"2\">\n<item>\nx\n</item>\n</config>\n");
    QonNode empty("e");
    EXPECT_EQ(ToXml(empty, nullptr), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<e/>\n");
}

// Writing trims blanks from the name, so "\troot  " becomes "root". Attribute values keep their
// blanks and escape quote and ampersand but not the apostrophe. Text loses its leading blanks and
// has angle brackets escaped. A node named "!CDATA" becomes an unescaped CDATA section. Reading
// the output back restores every value.
TEST(QonXmlWrite, EscapingAndTrimmingRules) {
    QonNode root("\troot  ");
    root.setAttr("v", " say \"a & b's\" ");
    root.text("   leading blanks go <here>");
    QonNode* cdata = root.addChildNode("!CDATA");
    cdata->text("a<b");
    const std::string xml = ToXml(root);
    EXPECT_NE(xml.find("<root v=\" say &quot;a &amp; b's&quot; \">\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">\nleading blanks go &lt;here&gt;\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<![CDATA[a<b]]>\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("</root>\n"), std::string::npos) << xml;

    QonNode back;
    FromXmlFile(xml, back);
    EXPECT_STREQ(back.name(), "root");
    EXPECT_STREQ(back.getAttr("v", ""), " say \"a & b's\" ");
    EXPECT_STREQ(back.text(), "leading blanks go <here>");
    ASSERT_EQ(back.nodeCount(), 1u);
    EXPECT_STREQ(back.getChildNode(0)->name(), "!CDATA");
    EXPECT_STREQ(back.getChildNode(0)->text(), "a<b");
}

// The file reader joins the text pieces around children and trims the result, so "one " and " two
// " give "one  two" with two spaces. CDATA becomes a "!CDATA" child with trimmed content. The
// buffer reader keeps attributes but no text and no CDATA child.
TEST(QonXmlRead, TextIsJoinedAndTrimmedAndBufferReadsElementsOnly) {
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<r a=\"1\">\n  one <c x=\"y\">in</c> two <![CDATA[ raw ]]>\n</r>\n";
    QonNode fromFile;
    FromXmlFile(doc, fromFile);
    EXPECT_STREQ(fromFile.text(), "one  two");
    ASSERT_EQ(fromFile.nodeCount(), 2u);
    EXPECT_STREQ(fromFile.getChildNode(0)->text(), "in");
    EXPECT_STREQ(fromFile.getChildNode(1)->text(), "raw");

    QonNode fromBuffer;
    XMLreadBuffer(const_cast<char*>(doc.data()), unsigned(doc.size()), fromBuffer);
    EXPECT_STREQ(fromBuffer.getAttr("a", ""), "1");
    EXPECT_STREQ(fromBuffer.text(), "");
    ASSERT_EQ(fromBuffer.nodeCount(), 1u) << "no CDATA node from a buffer";
    EXPECT_STREQ(fromBuffer.getChildNode(0)->text(), "");
    // A null buffer with zero length is accepted.
    XMLreadBuffer(nullptr, 0, fromBuffer); // nothing, no error
}

// With clear set to false, the name is replaced, attributes are overwritten or added, text is
// appended ("before" then "after"), and new children follow the existing ones.
TEST(QonXmlRead, MergingWithoutClear) {
    QonNode root("old");
    root.setAttr("keep", "1");
    root.text("before");
    root.addChildNode("first");
    FromXmlFile("<new keep=\"2\" added=\"3\">after<second/></new>", root, false);
    EXPECT_STREQ(root.name(), "new");
    EXPECT_STREQ(root.getAttr("keep", ""), "2");
    EXPECT_STREQ(root.getAttr("added", ""), "3");
    EXPECT_STREQ(root.text(), "beforeafter");
    ASSERT_EQ(root.nodeCount(), 2u);
    EXPECT_STREQ(root.getChildNode(1)->name(), "second");
}

// An unclosed element and a repeated attribute both raise a parse error that names the line. A
// null FILE and a missing file have fixed messages.
TEST(QonXmlRead, Errors) {
    QonNode root;
    struct Case {
        const char* doc;
        const char* starts;
    };
    const Case cases[] = {
        {"<a><b></b>", "XMLreadFile -- Parse error at line 1:\n"},
        {"<a x=\"1\" x=\"2\"/>", "XMLreadFile -- Parse error at line 1:\n"},
    };
    for (const Case& c : cases) {
        std::string error = ErrorOf([&] { FromXmlFile(c.doc, root); });
        EXPECT_EQ(error.rfind(c.starts, 0), 0u) << c.doc << " gave " << error;
    }
    EXPECT_EQ(ErrorOf([&] { XMLreadFile(static_cast<std::FILE*>(nullptr), root); }),
              "XMLreadFile -- Invalid arguments");
    std::string missing = ErrorOf([&] { XMLreadFile("/nonexistent/x.xml", root); });
    EXPECT_EQ(missing, "XMLreadFile -- Unable to open file `/nonexistent/x.xml': No such file or directory");
    FromXmlFile("<a A=\"1\" a=\"2\"/>", root);
    EXPECT_EQ(root.attrCount(), 1u) << "A and a are one attribute";
    FromXmlFile("<a x=\"1\" Bb=\"2\" y=\"3\" bB=\"4\" BB=\"5\"/>", root);
    // Attribute names match without regard to case: bB and BB update Bb in place, so the last
    // value 5 stays in the second slot under the first spelling.
    EXPECT_EQ(qon_test::describe(root), "0<a>[x=1][Bb=5][y=3]{}0\n") << "the first spelling keeps its place";
}

// Refuses to make a child named "bad": the failure has to reach the caller
// of the reader intact, with everything read before it kept.
struct refusing_node : QonNode {
    using QonNode::QonNode;

protected:
    // Throwing from newNode aborts the parse in the middle of the document.
    QonNode* newNode(const char* name, QonNode* parent) const override {
        if (std::strcmp(name, "bad") == 0) throw std::runtime_error("refused bad");
        return new refusing_node(name, parent);
    }
};

// Both readers must let the runtime_error through unwrapped. The "good" child made before the
// failure stays attached, and nothing after "bad" is added.
TEST(QonXmlRead, AFailureInsideTheParseReachesTheCaller) {
    const std::string doc = "<r><good/><bad/><after/></r>";
    for (bool fromFile : {true, false}) {
        refusing_node root;
        try {
            if (fromFile)
                FromXmlFile(doc, root);
            else
                XMLreadBuffer(const_cast<char*>(doc.data()), unsigned(doc.size()), root);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "refused bad");
        }
        ASSERT_EQ(root.nodeCount(), 1u) << fromFile;
        EXPECT_STREQ(root.getChildNode(0)->name(), "good");
    }
}

TEST(QonXmlRead, TableEncodingsComeFromTheLoadedTables) {
    const std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r t=\"\xC0\"/>";
    const std::string unknown = "<?xml version=\"1.0\" encoding=\"x-no-such-table\"?><r/>";
    // The handler is process-wide: other tests in this process may have filled it.
    const bool fresh = encodingHandler().empty();
    QonNode root;
    testing::internal::CaptureStderr();
    std::string error = ErrorOf([&] { FromXmlFile(unknown, root); });
    std::string warnings = testing::internal::GetCapturedStderr();
    // The not-initialized warning appears only on first use, so it is checked only when the
    // handler started out empty.
    if (fresh) {
        EXPECT_NE(warnings.find("(cmlib) Warning: transcoder not initialized at XMLreadFile"), std::string::npos);
    }
    EXPECT_NE(warnings.find("(cmlib) Warning: unknown encoding `x-no-such-table'"), std::string::npos);
    EXPECT_NE(error.find("unknown encoding"), std::string::npos) << error;

    qon_test::temp_dir dir;
    const std::string tables = (dir.path() / "data.tbl").string();
    // Writes a table file naming windows-1251 with one mapping entry. The checks below show that
    // byte 0xC0 maps and 0xC1 does not.
    std::ofstream(tables, std::ios::binary) << "@\r\nNwindows-1251\r\nC192 1040\r\n";
    ASSERT_TRUE(QONinitEncodingHandler(tables.c_str()));
    EXPECT_EQ(ErrorOf([&] { FromXmlFile(doc, root); }), "");
    // Once the table is loaded, the same encoding reads without error and the attribute arrives
    // converted.
    EXPECT_STREQ(root.getAttr("t", ""), "\xD0\x90") << "read as UTF-8";
    FromXmlFile("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r t=\"\xC1\"/>", root);
    EXPECT_STREQ(root.getAttr("t", ""), "\xEF\xBF\xBD") << "an unlisted byte is the replacement character";
}

// XML-safe random contents: names the parser accepts, values and texts of
// printable ASCII (markup characters included) and two-byte UTF-8, without
// blanks at either end of a text (reading trims them). Some values and texts
// are longer than the 16 KiB pieces files are read in.
std::string RandomXmlText(std::mt19937& rng, bool text) {
    // The pieces include markup characters and a two-byte UTF-8 sequence, so the writer must
    // escape and the reader must unescape them.
    static const char* const kPieces[] = {"a", "Z", "7", " ", "&", "<", ">", "\"", "'", "=", "/", "\xC3\xA9", "-"};
    // About one string in fifty gets a target of 17000 to 25999 bytes; the rest stay under 40. A
    // final two-byte piece can overshoot the target by one.
    const std::size_t length = rng() % 50 == 0 ? 17000 + rng() % 9000 : rng() % 40;
    std::string s;
    while (s.size() < length) s += kPieces[rng() % std::size(kPieces)];
    if (text) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    }
    return s;
}

std::string RandomXmlName(std::mt19937& rng) {
    static const char kFirst[] = "abcXYZ_";
    static const char kRest[] = "abcXYZ_019.-";
    // Subtracting one from sizeof skips the terminator. A name has one leading character plus 0–9
    // or 0–29 more, so it is 1 to 30 characters long.
    std::string name(1, kFirst[rng() % (sizeof kFirst - 1)]);
    for (std::size_t n = rng() % (rng() % 4 == 0 ? 30 : 10); n > 0; --n) name += kRest[rng() % (sizeof kRest - 1)];
    return name;
}

// A tree that an XML round trip must give back exactly: attribute names unique
// without regard to case, and some childless "!CDATA" nodes without
// attributes.
void RandomXmlTree(std::mt19937& rng, QonNode& root, int nodes) {
    std::vector<QonNode*> parents{&root};
    auto fill = [&](QonNode& n) {
        n.text(RandomXmlText(rng, true).c_str());
        // Each attribute gets a distinct "_a" suffix, so names stay unique without regard to case
        // even when the random parts collide.
        for (int a = int(rng() % 6); a > 0; --a)
            n.setAttr((RandomXmlName(rng) + "_" + std::to_string(a)).c_str(), RandomXmlText(rng, false).c_str());
    };
    root.name("root");
    fill(root);
    for (int i = 1; i < nodes; ++i) {
        QonNode* parent = parents[rng() % parents.size()];
        // About one new node in ten is a "!CDATA" leaf. It never enters parents, so it stays
        // childless and without attributes.
        if (rng() % 10 == 0) {
            std::string text = RandomXmlText(rng, true);
            // Drops one character of each "]]>" until none remain, because that sequence would end
            // the CDATA section early.
            for (std::size_t at; (at = text.find("]]>")) != std::string::npos;) text.erase(at, 1);
            parent->addChildNode("!CDATA")->text(text.c_str());
            continue;
        }
        QonNode* child = parent->addChildNode(RandomXmlName(rng).c_str());
        fill(*child);
        parents.push_back(child);
    }
}

// What the buffer reader keeps of a tree: elements and attributes.
void WithoutTexts(QonNode& node) {
    node.text("");
    // Walking backwards means erasing a child never shifts the indices still to be visited.
    for (unsigned i = node.nodeCount(); i-- > 0;) {
        QonNode* child = node.getChildNode(i);
        if (child->eqName("!CDATA"))
            node.eraseChild(child);
        else
            WithoutTexts(*child);
    }
}

// Uses three seeds and 400 nodes, written both indented and flat, and read by name, from a stream
// and from a buffer. The buffer result is compared with the file-read tree after WithoutTexts
// strips it.
TEST(QonXmlRead, EveryReaderGivesBackTheTreeWritten) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        QonNode tree;
        RandomXmlTree(rng, tree, 400);
        const std::string expected = qon_test::describe(tree);
        for (bool indent : {true, false}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (indent ? " indented" : " flat"));
            qon_test::temp_dir dir;
            const std::string file = dir.file("tree.xml");
            XMLwriteFile(file.c_str(), tree, "utf-8", indent);

            QonNode byName;
            XMLreadFile(file.c_str(), byName);
            EXPECT_EQ(qon_test::describe(byName), expected);

            QonNode fromStream;
            stream_ptr stream(CreateFileStream(file.c_str(), file_stream_mode::read));
            ASSERT_TRUE(stream);
            XMLreadStream(stream.get(), fromStream);
            EXPECT_EQ(qon_test::describe(fromStream), expected);

            std::string doc = qon_test::read_bytes(file);
            QonNode fromBuffer;
            XMLreadBuffer(doc.data(), unsigned(doc.size()), fromBuffer);
            WithoutTexts(byName);
            EXPECT_EQ(qon_test::describe(fromBuffer), qon_test::describe(byName));
        }
    }
}

TEST(QonXmlRead, ABrokenDocumentKeepsWhatWasRead) {
    const std::string doc = "<r a=\"1\">top <x>one</x>\n<y k=\"v\"><z>deep \n<![CDATA[ c";
    QonNode root;
    const std::string error = ErrorOf([&] { FromXmlFile(doc, root); });
    EXPECT_EQ(error.rfind("XMLreadFile -- Parse error at line 3:", 0), 0u) << error;
    EXPECT_EQ(qon_test::describe(root),
              "0<r>[a=1]{top \n}2\n"
              "1<x>{one}0\n"
              "1<y>[k=v]{}1\n"
              "2<z>{deep \n}1\n"
              "3<!CDATA>{c}0\n");

    QonNode elementsOnly;
    EXPECT_NE(ErrorOf([&] { XMLreadBuffer(const_cast<char*>(doc.data()), unsigned(doc.size()), elementsOnly); }), "");
    // The buffer reader also fails but keeps the elements and attributes read, and z gets no CDATA
    // child.
    EXPECT_EQ(qon_test::describe(elementsOnly), "0<r>[a=1]{}2\n1<x>{}0\n1<y>[k=v]{}1\n2<z>{}0\n");
}

// Every node a reader makes below a derived root is of the root's class.
struct marked_node : QonNode {
    using QonNode::QonNode;

protected:
    QonNode* newNode(const char* name, QonNode* parent) const override { return new marked_node(name, parent); }
};

// The document has seven nodes: r, a, b, the CDATA node, c, d and e. This shows that CDATA
// children also come from newNode.
TEST(QonXmlRead, ChildrenOfADerivedRootAreOfItsClass) {
    marked_node root;
    FromXmlFile("<r><a><b/><![CDATA[x]]></a><c><d><e/></d></c></r>", root);
    std::vector<const QonNode*> stack{&root};
    int nodes = 0;
    while (!stack.empty()) {
        const QonNode* n = stack.back();
        stack.pop_back();
        ++nodes;
        EXPECT_NE(dynamic_cast<const marked_node*>(n), nullptr) << n->name();
        for (unsigned i = 0; i < n->nodeCount(); ++i) stack.push_back(n->getChildNode(i));
    }
    EXPECT_EQ(nodes, 7);
}

// Writes binary QON into a memory stream, converts it to XML in a second stream, and reads that
// back. Each stream is rewound before it is read. The handler is loaded with a table naming
// windows-1251 first. Both raw streams are released by hand.
TEST(QonXmlConvert, BinaryStreamToXml) {
    QonNode tree("doc");
    tree.setAttr("k", "v");
    tree.addChildNode("leaf")->text("t");
    qon_test::temp_dir dir;
    const std::string tables = (dir.path() / "data.tbl").string();
    std::ofstream(tables, std::ios::binary) << "@\r\nNwindows-1251\r\n";
    ASSERT_TRUE(QONinitEncodingHandler(tables.c_str()));
    IStream* binary = CreateMemoryStream();
    IStream* xml = CreateMemoryStream();
    QONwriteStream(binary, tree);
    binary->Seek(0, seek_origin::begin, nullptr);
    EXPECT_EQ(ErrorOf([&] { QONStream2XMLStream(binary, xml); }), "");
    xml->Seek(0, seek_origin::begin, nullptr);
    QonNode back;
    EXPECT_EQ(ErrorOf([&] { XMLreadStream(xml, back); }), "");
    EXPECT_STREQ(back.name(), "doc");
    EXPECT_STREQ(back.getAttr("k", ""), "v");
    ASSERT_EQ(back.nodeCount(), 1u);
    EXPECT_STREQ(back.getChildNode(0)->text(), "t");
    binary->Release();
    xml->Release();
}

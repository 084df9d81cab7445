/*
 * Tests loading encoding tables and transcoding node trees with them. A table file is read line by
 * line, each line ending in the two bytes CRLF. An @ line starts a table, N lines give it names
 * and C lines map a byte to a code point. Unlisted bytes above 127 read as '?', and bytes below
 * 128 map to themselves. Load feeds text to a handler through fmemopen, while the transcode tests
 * install tables from a temporary file and then convert the names, texts and attribute values of a
 * whole tree.
 */
#include "test_support.h"

#include <cstdio>
#include <cstring>

using namespace qon;

namespace {

// Loads table-file text into a handler through a memory-backed FILE.
bool Load(EncodingHandler& handler, const std::string& text) {
    // fmemopen reads the string in place; the const_cast only satisfies its signature, since mode
    // rb never writes to the buffer.
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (!file) return false;
    bool ok = handler.load(file);
    std::fclose(file);
    return ok;
}

// One table, preceded by an N line with an empty name, then named windows-1251, mapping bytes 192
// and 255 to code points 1040 and 1103.
const std::string kCyrillic = "@\r\nN\r\nNwindows-1251\r\nC192 1040\r\nC255 1103\r\n";

} // namespace

TEST(QonEncodingTables, LinesAreReadWithTheirTwoByteEnds) {
    EncodingHandler handler;
    ASSERT_TRUE(Load(handler, kCyrillic));
    const encoding_table* table = handler.find("WINDOWS-1251");
    ASSERT_NE(table, nullptr) << "names match without regard to case";
    EXPECT_EQ(table->forward[192], 1040);
    EXPECT_EQ(table->forward[255], 1103);
    EXPECT_EQ(table->forward[65], 65);
    EXPECT_EQ(table->forward[200], '?');
    EXPECT_EQ(table->reverse.count(65), 0u) << "bytes below 128 convert back only when listed";

    struct Case {
        const char* what;
        std::string text;
        int expected255;
        bool loads;
    };
    // Without a final CRLF the last line still loses two characters, so C255 1103 reads as 11,
    // which is 1103 / 100.
    const Case cases[] = {
        {"no line end after the last line loses two characters", "@\r\nNx\r\nC255 1103", 1103 / 100, true},
        {"a last mapping line counts once", "@\r\nNx\r\nC255 1103\r\n", 1103, true},
        {"mapping without a second number is ignored", "@\r\nNx\r\nC255\r\n", '?', true},
        {"no @ line: no table", "Nx\r\nC255 1103\r\n", -1, false},
    };
    for (const Case& c : cases) {
        EncodingHandler h;
        EXPECT_EQ(Load(h, c.text), c.loads) << c.what;
        // A failed load leaves no table to look up.
        if (!c.loads) continue;
        const encoding_table* t = h.find("x");
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(t->forward[255], c.expected255) << c.what;
    }
}

TEST(QonEncodingTables, NamesBeforeTheFirstTableAreDroppedAndLaterFilesTakeNamesOver) {
    EncodingHandler handler;
    // The orphan name comes before any @ line, so there is no table to attach it to.
    ASSERT_TRUE(Load(handler, "Norphan\r\n" + kCyrillic));
    EXPECT_EQ(handler.find("orphan"), nullptr);
    const encoding_table* first = handler.find("windows-1251");
    // Loading the same name again makes a new table, which then answers for that name.
    ASSERT_TRUE(Load(handler, "@\r\nNwindows-1251\r\nC192 1041\r\n"));
    const encoding_table* second = handler.find("windows-1251");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->forward[192], 1041);
}

TEST(QonTranscode, BetweenUtf8AndTables) {
    qon_test::temp_dir dir;
    const std::string tables = (dir.path() / "data.tbl").string();
    {
        std::ofstream out(tables, std::ios::binary);
        // Besides the Cyrillic table, the file holds a digits table that lists only bytes 49 and
        // 50.
        out << kCyrillic << "@\r\nNdigits\r\nC49 49\r\nC50 50\r\n";
    }
    ASSERT_TRUE(QONinitEncodingHandler(tables.c_str()));
    // A missing file makes the init return false.
    EXPECT_FALSE(QONinitEncodingHandler((dir.path() / "missing.tbl").c_str()));

    QonNode root("\xD0\x90x"); // U+0410 then an ASCII letter
    // The euro sign has no mapping in windows-1251 here, and the lead byte cut off at the end also
    // becomes '?'.
    root.text("euro \xE2\x82\xAC, cut \xD0");
    root.setAttr("a", "\xD0\x90");
    QonNode* child = root.addChildNode("c");
    child->text("\xD1\x8F"); // U+044F, byte 255
    transcodeQON(root, "utf-8", "windows-1251");
    // U+0410 is code point 1040, listed as byte 192, 0xC0.
    EXPECT_STREQ(root.name(), "\xC0x");
    EXPECT_STREQ(root.text(), "euro ?, cut ?");
    EXPECT_STREQ(root.getAttr("a", ""), "\xC0");
    // U+044F is 1103, listed as byte 255.
    EXPECT_STREQ(child->text(), "\xFF");

    root.text("\xC0\xC1");
    // The target name is given in a different case and is still found.
    transcodeQON(root, "windows-1251", "UTF-8");
    EXPECT_STREQ(root.name(), "\xD0\x90x");
    EXPECT_STREQ(root.text(), "\xD0\x90?") << "an unlisted byte above 127 is '?'";
    EXPECT_STREQ(child->text(), "\xD1\x8F");

    root.text("a1");
    // Letter a is not listed in digits and becomes '?', while 1 is listed and kept.
    transcodeQON(root, "windows-1251", "digits");
    EXPECT_STREQ(root.text(), "?1") << "a letter the target does not list";

    root.text("same \xD0\x90");
    transcodeQON(root, "utf-8", "utf-8");
    transcodeQON(root, "utf-8", "no-such-encoding");
    // Neither a conversion to the same encoding nor one to an unknown encoding changes the text.
    EXPECT_STREQ(root.text(), "same \xD0\x90");
}

TEST(QonTranscode, Utf8SequencesDecodeUncheckedByAddingAndSubtracting) {
    qon_test::temp_dir dir;
    const std::string tables = (dir.path() / "data.tbl").string();
    {
        std::ofstream out(tables, std::ios::binary);
        // Bytes 169 and 129 map to themselves, so the decoded code points show up directly as
        // bytes.
        out << "@\r\nNstray-test\r\nC169 169\r\nC129 129\r\n";
    }
    ASSERT_TRUE(QONinitEncodingHandler(tables.c_str()));
    struct Case {
        const char* utf8;
        const char* expected;
    };
    // The expected bytes fit decoding a two-byte sequence as lead * 64 + next - 0x3080: C2 A9
    // gives 12416 + 169 - 12416 = 169, and C3 41 gives 12480 + 65 - 12416 = 129, listed as 0x81.
    const Case cases[] = {
        {"\xC2\xA9", "\xA9"}, // a proper two-byte sequence
        {"\xA9", "\xA9"},     // a stray continuation byte stands for itself
        {"\x80", "?"},        // so does 0x80, which the table lacks: never a zero byte
        {"\xC3\x41", "\x81"}, // an unchecked continuation byte is still added
    };
    for (const Case& c : cases) {
        QonNode root("r");
        root.text(c.utf8);
        transcodeQON(root, "utf-8", "stray-test");
        EXPECT_STREQ(root.text(), c.expected) << c.utf8;
    }
}

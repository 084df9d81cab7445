/*
 * Exercises qon_string's storage, appending, comparison, trimming, resizing and release, and how
 * qon_error builds its message. Each check reads a string through the bytes helper, which takes
 * length() bytes from c_str(), so zero bytes inside the contents stay visible. The tests share
 * only the constant table of lengths.
 */
#include <gtest/gtest.h>

#include <string>

#include "qon/node/qon_error.h"
#include "qon/node/qon_string.h"

using qon::qon_string;

namespace {

// Copies exactly length() bytes from c_str(), so a zero byte inside the contents appears in the
// result instead of ending it.
std::string bytes(const qon_string& s) { return std::string(s.c_str(), static_cast<std::size_t>(s.length())); }

// Lengths around the inline/heap boundary and well beyond it.
const std::size_t kLengths[] = {0, 1, 14, 15, 16, 17, 31, 32, 33, 100, 5000};

// For each length this builds a repeating alphabet string, so n=28 gives "abc…zab". It checks
// construction, a copy followed by a move, char-by-char appending, the terminator at index n, and
// reassignment to a short literal after growth.
TEST(QonString, KeepsContentsOfEveryLengthThroughCopyMoveAndAppend) {
    for (std::size_t n : kLengths) {
        std::string expected;
        for (std::size_t i = 0; i < n; ++i) expected.push_back(static_cast<char>('a' + i % 26));
        qon_string s(expected.c_str());
        EXPECT_EQ(bytes(s), expected) << n;
        qon_string copy(s);
        qon_string moved(std::move(copy));
        EXPECT_EQ(bytes(moved), expected) << n;
        // The moved-from copy is expected to be left empty.
        EXPECT_EQ(copy.length(), 0);
        qon_string built;
        for (char c : expected) built += c;
        EXPECT_EQ(bytes(built), expected) << n;
        // After n single-char appends, the buffer must still hold a zero terminator at position n.
        EXPECT_EQ(built.c_str()[n], '\0');
        built = "x";
        EXPECT_EQ(bytes(built), "x");
    }
}

// Appending "c\0d" with a count of 3 adds all three bytes, so the length is 2+3=5. Copy
// construction, assignment and operator<< all stop at the first zero and yield "abc". The count
// form of append(3,'z') extends the full five bytes to eight.
TEST(QonString, AppendWithCountKeepsZeroBytesButCopiesStopAtTheFirst) {
    qon_string s("ab");
    s.append("c\0d", 3);
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(bytes(s), std::string("abc\0d", 5));
    qon_string copy(s);
    EXPECT_EQ(bytes(copy), "abc");
    qon_string assigned;
    assigned = s;
    EXPECT_EQ(bytes(assigned), "abc");
    qon_string appended("x");
    appended << s << '!' << "?";
    EXPECT_EQ(bytes(appended), "xabc!?");
    s.append(3, 'z');
    EXPECT_EQ(bytes(s), std::string("abc\0dzzz", 8));
}

// Appending its own c_str() reads from the same buffer that has to grow. For example, n=16 doubles
// to 32 across the inline/heap boundary.
TEST(QonString, AppendingItselfOrAPartOfItselfWorksAcrossGrowth) {
    for (std::size_t n : kLengths) {
        std::string text(n, 'q');
        // Ending with 'e' makes a lost or shifted last byte show up in the doubled result.
        if (n) text[n - 1] = 'e';
        qon_string s(text.c_str());
        s.append(s.c_str());
        EXPECT_EQ(bytes(s), text + text) << n;
        qon_string t(text.c_str());
        if (n > 1) {
            t = t.c_str() + 1; // a tail of its own contents
            EXPECT_EQ(bytes(t), text.substr(1)) << n;
        }
    }
}

// Each case gives the expected sign of compare as -1, 0 or 1. The test checks it against both
// compare overloads and all six relational operators, mixing const char* and qon_string operands.
TEST(QonString, ComparesAsUnsignedBytes) {
    struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "abc", 1},
        {"", "", 0},       {"", "a", -1},      {"\xff", "a", 1}, // unsigned: 0xff sorts after 'a'
        {"A", "a", -1},
    };
    for (const auto& c : cases) {
        qon_string a(c.a), b(c.b);
        EXPECT_EQ(a.compare(c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(a.compare(b), c.expected);
        EXPECT_EQ(a == b, c.expected == 0);
        EXPECT_EQ(a != c.b, c.expected != 0);
        EXPECT_EQ(a < b, c.expected < 0);
        EXPECT_EQ(a <= c.b, c.expected <= 0);
        EXPECT_EQ(a > b, c.expected > 0);
        EXPECT_EQ(a >= c.b, c.expected >= 0);
    }
    // A null pointer compares equal to an empty string.
    EXPECT_EQ(qon_string("").compare(static_cast<const char*>(nullptr)), 0);
}

// The \v and \f cases show that other whitespace survives. Trimming works at both ends and leaves
// inner blanks alone.
TEST(QonString, TrimRemovesOnlyTabLineFeedReturnAndSpace) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\t", ""},     {"  x \r\n", "x"},
        {"\v", "\v"},   {"\f a", "\f a"},
        {"a b", "a b"}, {" \t\r\nlong text that lives on the heap\n\n", "long text that lives on the heap"},
        {"", ""},
    };
    for (const auto& c : cases) {
        qon_string s(c.in);
        s.trim();
        EXPECT_EQ(bytes(s), c.out) << '"' << c.in << '"';
    }
}

TEST(QonString, ResizeReplaceIndexAndRelease) {
    qon_string s("hello");
    // Indexing at position length() returns the terminator.
    EXPECT_EQ(s[5], '\0');
    s.replace(0, 'j');
    s.replace(1, static_cast<wchar_t>(0x141)); // cut to its low byte 0x41
    s.replace(5, 'x');                         // beyond the contents: ignored
    EXPECT_EQ(bytes(s), "jAllo");
    s.resize(2);
    EXPECT_EQ(bytes(s), "jA");
    // Growing pads the string with zero bytes: the 2 kept bytes plus 18 zeros make 20.
    s.resize(20);
    EXPECT_EQ(s.length(), 20);
    EXPECT_EQ(bytes(s), std::string("jA") + std::string(18, '\0'));
    qon_string c("previous");
    // Assigning a single char replaces longer contents.
    c = 'c';
    EXPECT_EQ(bytes(c), "c");
    s.release();
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.size(), 0);
    // After release the buffer pointer itself is null, not an empty string.
    EXPECT_EQ(s.c_str(), nullptr);
    qon_string u(reinterpret_cast<const unsigned char*>("\xe4u"));
    EXPECT_EQ(bytes(u), "\xe4u");
    // Constructing from a null pointer gives an empty string.
    EXPECT_EQ(bytes(qon_string(static_cast<const char*>(nullptr))), "");
}

// The message is "where -- text". A code other than -1 adds an eight-wide, space-padded hex
// prefix, so 255 becomes "(0x      ff)". A null or empty place drops both the place and the " -- "
// separator, and null text prints as "<null>".
TEST(QonError, MessageIsPlaceCodeAndText) {
    struct {
        const char* where;
        const char* text;
        long code;
        const char* message;
    } cases[] = {
        {"QONreadFile()", "Cannot open file a.qon", -1, "QONreadFile() -- Cannot open file a.qon"},
        {"f()", "m", 255, "f() -- (0x      ff)m"},
        {nullptr, "just text", -1, "just text"},
        {"", "t", 0x12345678, "(0x12345678)t"},
        {"w", nullptr, -1, "w -- <null>"},
        {nullptr, nullptr, -1, "<null>"},
    };
    for (const auto& c : cases) {
        qon::qon_error e(c.where, c.text, c.code);
        EXPECT_STREQ(e.what(), c.message);
        qon::qon_error copy(e);
        EXPECT_STREQ(copy.what(), c.message);
        qon::qon_error assigned;
        assigned = e;
        EXPECT_STREQ(assigned.what(), c.message);
    }
    // A default-constructed error reports "<null>".
    EXPECT_STREQ(qon::qon_error().what(), "<null>");
}

} // namespace

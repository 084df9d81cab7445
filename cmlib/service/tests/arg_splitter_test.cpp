/*
 * Checks SplitCommandLine against a table of lines. Blanks and tabs separate arguments, double
 * quotes keep an argument whole, and a quote inside an argument stays as text. An unclosed quote
 * around the program path gives no entries at all, while a later one runs to the end of the line.
 * The second test checks the entry limit: 128 by default, or the count that is passed.
 */
#include "cmlib/service/arg_splitter.h"

#include <gtest/gtest.h>

using cmlib::SplitCommandLine;
using Entries = std::vector<std::string>;

TEST(SplitCommandLine, CutsAtBlanksAndTabsAndKeepsQuotedArgumentsWhole) {
    struct Case {
        const char* line;
        Entries expected;
    };
    const Case cases[] = {
        {"kzsvc", {"kzsvc"}},
        {"kzsvc /d /sname kzautsvc", {"kzsvc", "/d", "/sname", "kzautsvc"}},
        {"kzsvc\t/d \t  /sname\tkzautsvc  ", {"kzsvc", "/d", "/sname", "kzautsvc"}},
        {"\"/opt/glass pane/kzsvc\" /d", {"/opt/glass pane/kzsvc", "/d"}},
        {"kzsvc \"a b\" c", {"kzsvc", "a b", "c"}},
        {"kzsvc \"\" c", {"kzsvc", "", "c"}},
        {"kzsvc a\"b c", {"kzsvc", "a\"b", "c"}}, // a quote inside an argument is plain text
        {"kzsvc \"open to the end", {"kzsvc", "open to the end"}},
        {"\"/opt/kzsvc /d /sname kzautsvc", {}}, // unclosed quote around the program path
        {"\"", {}},                              // nothing after the opening quote
        {"\"\" /d", {"", "/d"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.expected) << c.line;
}

TEST(SplitCommandLine, KeepsAtMost128Entries) {
    std::string line = "kzsvc";
    for (int i = 1; i < 200; ++i) line += " a" + std::to_string(i);
    Entries entries = SplitCommandLine(line);
    ASSERT_EQ(entries.size(), 128u);
    // With 199 extra arguments the program name takes entry 0, so entry 127 is a127 and the rest
    // are dropped.
    EXPECT_EQ(entries[127], "a127");
    EXPECT_EQ(SplitCommandLine("kzsvc a b c", 2), (Entries{"kzsvc", "a"}));
}

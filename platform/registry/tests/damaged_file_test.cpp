/*
 * Checks how a values file read from disk is judged. Each damaged row must fail with EBADMSG
 * naming the file and line, block queries and writes, and stay byte for byte as it was.
 * Hand-edited files with CRLF, comments, spacing and continuations must read. Leftovers of
 * interrupted writes must be ignored, and the stale temporary file must be removed by the next
 * write.
 */
#include "registry_fixture.h"

#include <unistd.h>
#include <sys/stat.h>

using namespace platform::registry;

TEST_F(RegistryTest, DamagedValuesFileIsReportedWithLineAndNeverOverwritten) {
    const DamageCase rows[] = {
        {"\"A\"=dword:00000001\n\"B\"=\"ok\"\n\"C\"=bogus\n", 3, "unknown data form"},
        {"\"A\"=\"unterminated\n", 1, "missing closing quote"},
        {"\"A\"=dword:1\n\n; comment\n\"a\"=dword:2\n", 4, "appears twice"},
        {"[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=dword:1\n", 1, "expected \"Name\"= or @="},
        {"\"A\"=hex(1):41\n", 1, "odd number of bytes"},
        {"\"A\"=hex:01,02,\\\n  zz\n", 1, "expected a hex byte"},
        {"\"A\"=dword:123456789\n", 1, "dword:"},
        {"\"A\"=hex(b):01,02\n", 1, "exactly 8 bytes"},
        {"\"A\"=-\n", 1, "deletion"},
        {"\"A\"=\"bad \\escape\"\n", 1, "backslash"},
    };
    auto key = Key::Create(Hive::LocalMachine, "Damaged");
    ASSERT_TRUE(key);
    const std::string file = key->Folder() + "/.values.reg";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        WriteFile(file, row.text);
        Error error;
        EXPECT_FALSE(key->Values(&error));
        ExpectDamage(error, file, row);

        Error query, set, erase;
        EXPECT_FALSE(key->Query("A", &query));
        EXPECT_FALSE(key->Set(Value::Number("Z", 1), &set));
        EXPECT_FALSE(key->Delete("A", &erase));
        EXPECT_EQ(query.code, EBADMSG);
        EXPECT_EQ(set.code, EBADMSG);
        EXPECT_EQ(erase.code, EBADMSG);
        // A failed Set or Delete must not rewrite the damaged file.
        EXPECT_EQ(ReadFile(file), row.text);
    }
    // Once repaired, the key works again; a byte-order mark from an editor is fine.
    WriteFile(file, "\xEF\xBB\xBF\"A\"=dword:00000001\n");
    Error error;
    // Z joins the repaired A, so two values are expected.
    ASSERT_TRUE(key->Set(Value::Number("Z", 1), &error)) << error.text;
    EXPECT_EQ(key->Values()->size(), 2u);
}

TEST_F(RegistryTest, HandEditedValuesFileIsRead) {
    auto key = Key::Create(Hive::LocalMachine, "Edited");
    WriteFile(key->Folder() + "/.values.reg",
              "; written by hand\r\n"
              "  \"Timeout\" = dword:3c \r\n"
              "\r\n"
              "\"Bytes\"=hex:01,02,\\\r\n"
              "    03,04\r\n"
              "@=\"default\"\r\n");
    Error error;
    auto values = key->Values(&error);
    ASSERT_TRUE(values) << error.text;
    ASSERT_EQ(values->size(), 3u);
    // dword:3c gives 60, the continued hex row gives four bytes, and @ gives the default value
    // with an empty name.
    EXPECT_EQ((*values)[0].AsDword(), 60u);
    EXPECT_EQ((*values)[1].data, "\x01\x02\x03\x04");
    EXPECT_EQ((*values)[2].name, "");
    EXPECT_EQ((*values)[2].data, "default");
}

TEST_F(RegistryTest, LeftoversOfCrashedWritersAreIgnoredAndCleared) {
    auto key = Key::Create(Hive::LocalMachine, "Crashed");
    ASSERT_TRUE(key->Set(Value::Number("n", 1)));
    // A half-written replacement, a key folder that never got its rename, one
    // that was moved aside for deletion.
    const std::string leftover = key->Folder() + "/.values.reg.tmp-999.0.0";
    WriteFile(leftover, "\"n\"=dwo");
    ASSERT_EQ(::mkdir((key->Folder() + "/.new-999.1.0").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((key->Folder() + "/.del-999.2.0").c_str(), 0777), 0);

    EXPECT_EQ(key->Query("n")->AsDword(), 1u);
    EXPECT_TRUE(key->SubKeys()->empty());
    ASSERT_TRUE(key->Set(Value::Number("n", 2)));
    // The half-written temporary file is gone after the write, while the read before it still saw
    // the last complete value.
    EXPECT_NE(::access(leftover.c_str(), F_OK), 0);
    EXPECT_EQ(key->Query("n")->AsDword(), 2u);
}

/*
 * Tests reading .reg text into the registry through ParseRegFile and ApplyRegFile. Import parses
 * the whole text first and applies it only if parsing succeeded. The first test checks what a good
 * file changes, and the second checks that a damaged file reports file, line and cause while
 * writing nothing.
 */
#include "registry_fixture.h"

#include "platform/registry/reg_file.h"
#include "platform/registry/utf16.h"

using namespace platform::registry;

namespace {

// Parsing gets the fixed name in.reg, which every error message must carry; the && keeps
// ApplyRegFile from running when ParseRegFile yields an empty result.
bool Import(const std::string& text, Error* error) {
    auto sections = ParseRegFile(text, "in.reg", error);
    return sections && ApplyRegFile(*sections, error);
}

} // namespace

TEST_F(RegistryTest, ImportReadsBothHeadersContinuationsAndDeletions) {
    // Old has a subkey, so deleting [-...Old] must remove the whole tree. NeverWas never existed,
    // and its deletion, like that of the value Missing, must not fail the import.
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, "Software\\Old\\Deep")->Set(Value::Number("n", 1)));
    auto keep = Key::Create(Hive::LocalMachine, "Software\\App");
    ASSERT_TRUE(keep->Set(Value::Text("Stale", "x")));
    ASSERT_TRUE(keep->Set(Value::Text("Kept", "y")));

    Error error;
    ASSERT_TRUE(
        Import("Windows Registry Editor Version 5.00\r\n"
               "\r\n"
               "; a comment\r\n"
               "[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n"
               "[-HKEY_LOCAL_MACHINE\\Software\\NeverWas]\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n"
               "\"Stale\"=-\r\n"
               "\"Missing\"=-\r\n"
               "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,\\\r\n"
               "  00,00\r\n"
               "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
               "[HKCU\\Short]\r\n"
               "@=\"default\"\r\n",
               &error))
        << error.text;
    EXPECT_FALSE(Key::Open(Hive::LocalMachine, "Software\\Old", Access::Read));
    auto app = Key::Open(Hive::LocalMachine, "Software\\App", Access::Read);
    std::vector<std::string> names;
    const auto values = app->Values();
    for (const auto& v : *values) names.push_back(v.name);
    // Kept stays first as an existing value, Stale is gone, and Path and List follow in file
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"Kept", "Path", "List"}));
    // Under the 5.00 header the continued hex(2) bytes are UTF-16LE, and the trailing 00,00
    // terminator does not become part of the text.
    EXPECT_EQ(app->Query("Path")->data, "%HOME%");
    EXPECT_EQ(app->Query("Path")->type, ValueType::ExpandString);
    EXPECT_EQ(app->Query("List")->AsStrings(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadText(Hive::CurrentUser, "Short", ""), "default");

    // The older header keeps hex(2) text as single bytes.
    ASSERT_TRUE(Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\Old]\n\"Path\"=hex(2):25,48,25,00\n", &error)) << error.text;
    // The bytes 25,48,25,00 give %H%, with the final zero byte dropped.
    EXPECT_EQ(ReadText(Hive::CurrentUser, "Old", "Path"), "%H%");

    // Files saved as UTF-16 with a byte-order mark.
    const std::string utf16 =
        "\xFF\xFE" + platform::registry::detail::Utf8ToUtf16Le(
                         "Windows Registry Editor Version "
                         "5.00\r\n\r\n[HKEY_CURRENT_USER\\Wide]\r\n\"N\xC3\xA4me\"=\"\xE2\x82\xAC\"\r\n");
    // The FF FE mark selects UTF-16LE decoding; the non-ASCII name and value must come back as the
    // same UTF-8 text.
    ASSERT_TRUE(Import(utf16, &error)) << error.text;
    EXPECT_EQ(ReadText(Hive::CurrentUser, "Wide", "N\xC3\xA4me"), "\xE2\x82\xAC");
}

TEST_F(RegistryTest, DamagedImportNamesTheLineAndChangesNothing) {
    const DamageCase rows[] = {
        {"", 1, "not a registry file"},
        {"[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n", 1, "not a registry file"},
        {"Windows Registry Editor Version 5.00\n\"x\"=dword:1\n", 2, "before the first"},
        {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n\"y\"=dword:xyz\n", 5,
         "dword:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\A]\n", 2, "unknown hive"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\n", 2, "must end with ']'"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\\\\B]\n", 2, "empty key name"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\nx=1\n", 3, "expected a [KEY]"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:01,\\\n 02,\\\n zz\n", 3, "hex byte"},
        {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\A]\n\"x\"=dword:1\n", 3, "deletes the key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Error error;
        EXPECT_FALSE(Import(row.text, &error));
        ExpectDamage(error, "in.reg", row);
        // A is the key the rows would create, so its absence shows no row wrote anything before
        // failing.
        EXPECT_FALSE(Key::Open(Hive::CurrentUser, "A", Access::Read));
    }
}

/*
 * Builds values of every type with awkward content, then checks that names, types and bytes come
 * back unchanged and in the same order after a store and read through a key, and after an export,
 * a hive swap and a re-import. A last test pins what the Value accessors return for matching,
 * mismatched and short data.
 */
#include "registry_fixture.h"

#include "platform/registry/reg_file.h"

using namespace platform::registry;

namespace {

// AllBytesFrom(1) gives the 255 bytes 0x01..0xFF, and AllBytesFrom(0) all 256.
std::string AllBytesFrom(int first) {
    std::string bytes;
    for (int b = first; b < 256; ++b) bytes += char(b);
    return bytes;
}

// Every type, with the data most likely to break a text format.
std::vector<Value> AwkwardValues() {
    using namespace std::string_literals;
    // Order matters: ExpectSameValues compares by index, so the stores must hand values back in
    // the order they were set.
    return {
        Value::Text("plain", "Settings"),
        Value::Text("empty", ""),
        Value::Text("quotes \"and\" \\backslashes\\", "say \"hi\" to C:\\dir\\ and \\\\server\\"),
        Value::Text("trailing backslash", "C:\\"),
        Value::Text("lines", "line one\nline two\r\nline three\r"),
        Value::Text("tab", "a\tb"),
        Value::Text("utf8 \xC3\xA4", "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"),
        Value::Text("not utf8", "\xFF\xFE\xC3(\xED\xA0\x80 latin-1 \xE4"),
        Value::Text("every byte", AllBytesFrom(1)),
        Value::Text("inner nul", "a\0b\0"s),
        Value::Text("", "the default value"),
        Value::Text("expand", "%HOME%/shots\n", ValueType::ExpandString),
        Value::Text("expand empty", "", ValueType::ExpandString),
        Value{"binary", ValueType::Binary, AllBytesFrom(0)},
        Value{"binary empty", ValueType::Binary, ""},
        Value::Number("dword zero", 0),
        Value::Number("dword max", 0xFFFFFFFFu),
        Value::Number("dword", 0x12345678u),
        Value::Number64("qword", 0x0123456789ABCDEFull),
        Value::Number64("qword max", ~0ull),
        Value::Strings("multi", {"a", "\xC3\xBC", "with \"quote\"", "x\ny"}),
        Value::Strings("multi with empty", {"a", "", "c"}),
        Value::Strings("multi none", {}),
        Value{"type none", ValueType(0), "\x01\x02"s},
        Value{"big endian", ValueType(5), "\x00\x00\x00\x05"s},
    };
}

void ExpectSameValues(const std::vector<Value>& actual, const std::vector<Value>& expected) {
    // ASSERT stops here on a size mismatch, so the loop below never indexes past either vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Tags every failure inside the loop with the value's name.
        SCOPED_TRACE("value \"" + expected[i].name + "\"");
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].type, expected[i].type);
        EXPECT_EQ(actual[i].data, expected[i].data);
    }
}

} // namespace

TEST_F(RegistryTest, EveryTypeSurvivesTheValuesFileInOrder) {
    const auto values = AwkwardValues();
    {
        // This Key lives only inside the block, so the read below goes through a new Open with
        // Access::Read.
        auto key = Key::Create(Hive::LocalMachine, "Software\\RoundTrip");
        ASSERT_TRUE(key);
        for (const auto& value : values) {
            Error error;
            ASSERT_TRUE(key->Set(value, &error)) << value.name << ": " << error.text;
        }
    }
    auto key = Key::Open(Hive::LocalMachine, "Software\\RoundTrip", Access::Read);
    ASSERT_TRUE(key);
    Error error;
    auto read = key->Values(&error);
    ASSERT_TRUE(read) << error.text;
    ExpectSameValues(*read, values);
    // The file stays one value per line for a person reading it.
    const std::string text = ReadFile(key->Folder() + "/.values.reg");
    // A Text value is written as quoted name = quoted data, one line per value.
    EXPECT_NE(text.find("\"plain\"=\"Settings\"\n"), std::string::npos) << text;
    // 0x12345678 is written as exactly eight lowercase hex digits after dword:.
    EXPECT_NE(text.find("\"dword\"=dword:12345678\n"), std::string::npos) << text;
    // The value with an empty name is written as @.
    EXPECT_NE(text.find("@=\"the default value\"\n"), std::string::npos) << text;
}

TEST_F(RegistryTest, EveryTypeSurvivesExportAndImport) {
    const auto values = AwkwardValues();
    auto key = Key::Create(Hive::LocalMachine, "Software\\Source");
    ASSERT_TRUE(key);
    for (const auto& value : values) ASSERT_TRUE(key->Set(value));
    // A subkey with its own value checks that the export also carries keys below the exported one.
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, "Software\\Source\\Child")->Set(Value::Number("n", 1)));

    Error error;
    auto text = ExportRegFile(Hive::LocalMachine, "Software\\Source", &error);
    ASSERT_TRUE(text) << error.text;
    // Move everything to the other hive on the way back in.
    std::string moved = *text;
    // 19 is the length of "[HKEY_LOCAL_MACHINE"; the search restarts at the front each time, and
    // it ends because the replacement text no longer contains the pattern.
    for (size_t at; (at = moved.find("[HKEY_LOCAL_MACHINE")) != std::string::npos;)
        moved.replace(at, 19, "[HKEY_CURRENT_USER");
    auto sections = ParseRegFile(moved, "export.reg", &error);
    ASSERT_TRUE(sections) << error.text;
    ASSERT_TRUE(ApplyRegFile(*sections, &error)) << error.text;

    auto copy = Key::Open(Hive::CurrentUser, "Software\\Source", Access::Read);
    ASSERT_TRUE(copy);
    ExpectSameValues(*copy->Values(), values);
    // The value was stored as "n" but is read as "N", so this expects value names to match
    // regardless of case.
    EXPECT_EQ(ReadDword(Hive::CurrentUser, "Software\\Source\\Child", "N"), 1u);
}

TEST_F(RegistryTest, ValueAccessorsReadTheStoredBytes) {
    // A Dword reads as its decimal text.
    EXPECT_EQ(Value::Number("n", 60).AsText(), "60");
    // 1 << 40 is 1099511627776.
    EXPECT_EQ(Value::Number64("n", 1ull << 40).AsText(), "1099511627776");
    // Only the final NUL of the multi-string is dropped; the separator between "a" and "b" stays.
    EXPECT_EQ(Value::Strings("m", {"a", "b"}).AsText(), std::string("a\0b", 3));
    EXPECT_EQ(Value::Strings("m", {"a", "", "c"}).AsStrings(), (std::vector<std::string>{"a", "", "c"}));
    // AsDword requires the Dword type, so the text "60" gives nullopt.
    EXPECT_EQ(Value::Text("s", "60").AsDword(), std::nullopt);
    EXPECT_EQ(Value::Number("n", 60).AsQword(), std::nullopt);
    // A Dword whose data is not exactly four bytes also gives nullopt.
    EXPECT_EQ((Value{"short", ValueType::Dword, "\x01"}).AsDword(), std::nullopt);
}

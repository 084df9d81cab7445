/*
 * Exercises key and value naming against the on-disk store. It covers root folders taken from the
 * environment, hive name parsing, and lookup that ignores case but keeps the stored spelling. It
 * also covers value order, names that look like paths or store files, refusal of invalid names,
 * recursive deletion, write permission and the single-value read helpers. Each test works inside
 * the fixture's root_ and container_ folders.
 */
#include "registry_fixture.h"

#include <sys/stat.h>

#include <filesystem>

using namespace platform::registry;

namespace {

// Lists value names in the order Values returns them.
std::vector<std::string> Names(const Key& key) {
    std::vector<std::string> names;
    const auto values = key.Values();
    for (const auto& value : *values) names.push_back(value.name);
    return names;
}

// Every path below folder, relative to it.
std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path().lexically_relative(folder).string());
    // Sorted so comparisons do not depend on the order the directory is read in.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

TEST_F(RegistryTest, RootFolderFollowsTheEnvironment) {
    // Put HOME and XDG_CONFIG_HOME back for the tests that share this process.
    struct Restore {
        std::string name;
        std::optional<std::string> value;
        ~Restore() { value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str()); }
    };
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return Restore{name, value ? std::optional<std::string>(value) : std::nullopt};
    };
    const Restore home = saved("HOME"), config = saved("XDG_CONFIG_HOME");
    // While GLASSPANE_REGISTRY is still set, RootFolder is root_; the next line removes it to
    // reach the fallbacks.
    EXPECT_EQ(RootFolder(), root_);
    ::unsetenv("GLASSPANE_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(RootFolder(), "/cfg/glasspane/registry");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME/.config.
    EXPECT_EQ(RootFolder(), "/home/someone/.config/glasspane/registry");
}

// Lower-case long names match, and HKCR is no known hive. HKLMX fails because the whole head is
// compared, and an empty text names no hive.
TEST_F(RegistryTest, KeyNamesParseWithEitherHiveSpelling) {
    struct Row {
        const char* text;
        std::optional<Hive> hive;
        const char* path;
    } rows[] = {
        {"HKLM\\Software\\X", Hive::LocalMachine, "Software\\X"},
        {"hkey_local_machine\\Software", Hive::LocalMachine, "Software"},
        {"HKCU", Hive::CurrentUser, ""},
        {"HKEY_CURRENT_USER\\A\\B", Hive::CurrentUser, "A\\B"},
        {"HKCR\\X", std::nullopt, ""},
        {"HKLMX\\Software", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        auto name = ParseKeyName(row.text);
        EXPECT_EQ(name.has_value(), row.hive.has_value()) << row.text;
        if (name && row.hive) {
            EXPECT_EQ(name->hive, *row.hive) << row.text;
            EXPECT_EQ(name->path, row.path) << row.text;
        }
    }
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndCasePreserving) {
    auto created = Key::Create(Hive::LocalMachine, "Software\\Tallowmark\\Ombra@Utilities");
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->Set(Value::Number("Timeout", 5)));

    auto key = Key::Open(Hive::LocalMachine, "SOFTWARE\\tallowmark\\OMBRA@utilities", Access::Write);
    ASSERT_TRUE(key);
    auto value = key->Query("TIMEOUT");
    ASSERT_TRUE(value);
    // A lookup in any ASCII casing returns the name as it was first stored.
    EXPECT_EQ(value->name, "Timeout");
    // A write through another spelling replaces the value and keeps its name.
    ASSERT_TRUE(key->Set(Value::Number("timeOUT", 7)));
    // Still one value under its original spelling, now holding 7.
    EXPECT_EQ(Names(*key), std::vector<std::string>{"Timeout"});
    EXPECT_EQ(key->Query("timeout")->AsDword(), 7u);

    // Creating again in another spelling finds the same key.
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, "software\\TALLOWMARK"));
    auto parent = Key::Open(Hive::LocalMachine, "Software", Access::Read);
    // The second Create reused the existing key instead of adding a sibling.
    EXPECT_EQ(*parent->SubKeys(), std::vector<std::string>{"Tallowmark"});

    // Folding is ASCII only: other letters are different names.
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, "Software\\\xC3\x84"));
    // Only ASCII letters are folded, so this second spelling is a different name and is not found.
    EXPECT_FALSE(Key::Open(Hive::LocalMachine, "Software\\\xC3\xA4", Access::Read));
    // The hives are apart.
    EXPECT_FALSE(Key::Open(Hive::CurrentUser, "Software\\Tallowmark", Access::Read));
}

TEST_F(RegistryTest, EnumerationKeepsFileOrderAndAppendsNewValues) {
    auto key = Key::Create(Hive::CurrentUser, "Order");
    ASSERT_TRUE(key);
    for (const char* name : {"Zeta", "alpha", "Mid"}) ASSERT_TRUE(key->Set(Value::Text(name, name)));
    // Setting ALPHA replaces alpha in place, so the order stays Zeta, alpha, Mid. After Zeta is
    // deleted, New goes to the end.
    ASSERT_TRUE(key->Set(Value::Text("ALPHA", "changed")));
    EXPECT_EQ(Names(*key), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    ASSERT_TRUE(key->Delete("ZETA"));
    ASSERT_TRUE(key->Set(Value::Text("New", "")));
    EXPECT_EQ(Names(*key), (std::vector<std::string>{"alpha", "Mid", "New"}));

    std::vector<std::string> enumerated;
    Error error;
    // Enum walks indexes until it fails. Past the last value it reports ENOENT, and the names must
    // match Values in order.
    for (size_t i = 0;; ++i) {
        auto value = key->Enum(i, &error);
        if (!value) break;
        enumerated.push_back(value->name);
    }
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(enumerated, Names(*key));

    EXPECT_FALSE(key->Delete("missing", &error));
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(RegistryTest, DangerousKeyNamesStayInsideTheirParent) {
    // Each name must become one key below "Base" and nothing else.
    const std::vector<std::string> names = {
        "..",  ".",         ".hidden",         "a/b",   "../../escape", "%2e",   "%", "%2F",
        "/",   "x/../../y", "ctl\x01\x1f\x7f", ".lock", ".values.reg",  ".name", "~", "*",
        "a b",
    };
    auto base = Key::Create(Hive::LocalMachine, "Base");
    ASSERT_TRUE(base);
    // Each name must give a folder one level below Base, whatever separators, dots, percent signs
    // or control bytes it holds. This includes the names of the store's own files.
    for (const auto& name : names) {
        Error error;
        auto key = Key::Create(Hive::LocalMachine, "Base\\" + name, &error);
        ASSERT_TRUE(key) << name << ": " << error.text;
        ASSERT_TRUE(key->Set(Value::Text("name", name), &error)) << error.text;
        const auto relative = std::filesystem::path(key->Folder()).lexically_relative(base->Folder());
        // A distance of 1 means the key folder is a direct child of Base's folder.
        EXPECT_EQ(std::distance(relative.begin(), relative.end()), 1) << name << " -> " << key->Folder();
    }
    // Nothing beside the registry root, nothing beside the hive folder.
    EXPECT_EQ(Tree(container_).front(), "registry");
    // Every path under container_ must lie under registry, and inside it only under the HKLM hive.
    for (const auto& path : Tree(container_))
        EXPECT_TRUE(path == "registry" || path.starts_with("registry/HKLM")) << path;

    auto subKeys = base->SubKeys();
    ASSERT_TRUE(subKeys);
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    auto actual = *subKeys;
    std::sort(actual.begin(), actual.end());
    // SubKeys gives back every name exactly as created. Both lists are sorted because no order is
    // asserted here.
    EXPECT_EQ(actual, expected);
    for (const auto& name : names) {
        auto key = Key::Open(Hive::LocalMachine, "Base\\" + name, Access::Read);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(key->Query("name")->data, name);
        // No name was split into a key plus a sub-key.
        EXPECT_TRUE(key->SubKeys()->empty()) << name;
    }
    // The base key's own values file is untouched by a sub-key called ".values.reg".
    EXPECT_TRUE(base->Values()->empty());
}

TEST_F(RegistryTest, BadNamesAreRefused) {
    using namespace std::string_literals;
    // An empty component from a doubled backslash, an embedded NUL and a 256-character name each
    // fail with EINVAL.
    for (const auto& path : {"a\\\\b"s, "nul\0byte"s, std::string(256, 'k')}) {
        Error error;
        EXPECT_FALSE(Key::Create(Hive::LocalMachine, path, &error)) << path;
        EXPECT_EQ(error.code, EINVAL) << path;
    }
    auto key = Key::Create(Hive::LocalMachine, "Values");
    for (const auto& name : {"nul\0"s, "line\nfeed"s, "carriage\rreturn"s}) {
        Error error;
        EXPECT_FALSE(key->Set(Value::Text(name, "x"), &error));
        EXPECT_EQ(error.code, EINVAL);
    }
    Error error;
    // A Dword with only two bytes of data is refused with EINVAL.
    EXPECT_FALSE(key->Set(Value{"short dword", ValueType::Dword, "\x01\x02"}, &error));
    EXPECT_EQ(error.code, EINVAL);
    // An empty path would be the hive itself, which DeleteTree refuses.
    EXPECT_FALSE(Key::DeleteTree(Hive::LocalMachine, "", &error));
    // None of the refused Set calls left a value behind.
    EXPECT_TRUE(key->Values()->empty());
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelow) {
    ASSERT_TRUE(Key::Create(Hive::CurrentUser, "Top\\Mid\\Leaf")->Set(Value::Number("n", 1)));
    auto top = Key::Open(Hive::CurrentUser, "Top", Access::Write);
    ASSERT_TRUE(top);
    Error error;
    // The path is matched without case, and Leaf goes with Mid.
    ASSERT_TRUE(Key::DeleteTree(Hive::CurrentUser, "TOP\\mid", &error)) << error.text;
    EXPECT_FALSE(Key::Open(Hive::CurrentUser, "Top\\Mid\\Leaf", Access::Read, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_TRUE(top->SubKeys()->empty());
    // Deleting the same key again reports ENOENT.
    EXPECT_FALSE(Key::DeleteTree(Hive::CurrentUser, "Top\\Mid", &error));
    EXPECT_EQ(error.code, ENOENT);
    // Only the key's own files remain in its folder: nothing was left aside.
    EXPECT_EQ(Tree(top->Folder()), std::vector<std::string>{".name"});
}

TEST_F(RegistryTest, WritingNeedsWritePermission) {
    auto key = Key::Create(Hive::LocalMachine, "Protected");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Set(Value::Number("Timeout", 5)));

    // A key opened for reading refuses writes whoever opened it.
    auto reader = Key::Open(Hive::LocalMachine, "Protected", Access::Read);
    Error error;
    EXPECT_FALSE(reader->Set(Value::Number("Timeout", 6), &error));
    EXPECT_EQ(error.code, EACCES);

    // The store is its owner's alone; an administrator opens it for reading
    // by all, as a system-wide HKLM is: the file permissions decide the rest.
    for (const std::string& folder : {container_, root_, root_ + "/HKLM"}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(key->Folder().c_str(), ::geteuid() != 0 ? 0555 : 0755), 0);
    ASSERT_EQ(::chmod((key->Folder() + "/.values.reg").c_str(), 0644), 0);
    // The child's status shows which check failed: 1 to 3 for a write not refused with EACCES, 4
    // for a failed read, and 0 when all pass.
    const int status = RunInChildAsOtherUser([] {
        Error error;
        if (Key::Open(Hive::LocalMachine, "Protected", Access::Write, &error) || error.code != EACCES) return 1;
        if (Key::Create(Hive::LocalMachine, "Protected", &error) || error.code != EACCES) return 2;
        if (Key::Create(Hive::LocalMachine, "Protected\\Sub", &error) || error.code != EACCES) return 3;
        auto key = Key::Open(Hive::LocalMachine, "Protected", Access::Read, &error);
        if (!key || key->Query("Timeout")->AsDword() != 5u) return 4;
        return 0;
    });
    ::chmod(key->Folder().c_str(), 0755);
    EXPECT_EQ(status, 0);
    // The value is unchanged after the other user's attempts.
    EXPECT_EQ(key->Query("Timeout")->AsDword(), 5u);
}

TEST_F(RegistryTest, HelpersReadSingleValues) {
    auto key = Key::Create(Hive::LocalMachine, "Software\\Helpers");
    ASSERT_TRUE(key->Set(Value::Number("Timeout", 60)));
    ASSERT_TRUE(key->Set(Value::Text("Folder", "/shots/")));
    // ReadDword matches key and value names without case.
    EXPECT_EQ(ReadDword(Hive::LocalMachine, "software\\helpers", "timeout"), 60u);
    EXPECT_EQ(ReadText(Hive::LocalMachine, "Software\\Helpers", "Folder"), "/shots/");
    // ReadText gives a Dword as decimal text, so 60 reads as "60", while ReadDword of a text value
    // gives nullopt.
    EXPECT_EQ(ReadText(Hive::LocalMachine, "Software\\Helpers", "Timeout"), "60");
    EXPECT_EQ(ReadDword(Hive::LocalMachine, "Software\\Helpers", "Folder"), std::nullopt);
    EXPECT_EQ(ReadText(Hive::LocalMachine, "Software\\Missing", "Folder"), std::nullopt);
    // The hive keys exist before anything was written to them.
    auto hive = Key::Open(Hive::CurrentUser, "", Access::Read);
    ASSERT_TRUE(hive);
    EXPECT_TRUE(hive->Values()->empty());
    EXPECT_TRUE(hive->SubKeys()->empty());
}

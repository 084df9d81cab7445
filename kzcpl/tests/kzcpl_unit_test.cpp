/*
 * Loads the applet library as a control panel would and checks its answers to the protocol, its
 * texts in English and through the German module, the writing and removal of its desktop entry and
 * icon, a registration that cannot be written, and the quoting of Exec arguments. Each fixture
 * case points GLASSPANE_REGISTRY and XDG_DATA_HOME at its own scratch folder in SetUp. It loads
 * the library lazily through Library, so a case can write registry values first.
 */
#include "cmlib/env/module_environment.h"
#include "kzcpl/cpl_applet_mgr.h"
#include "kzcpl/desktop_entry.h"
#include "kzcpl/tests/applet_library.h"
#include "kzlib/tests/scratch_dir.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// Returns the whole file as text; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each case loads the library afresh (one process per case), after its own
// registry and data folder are set.
class KzcplApplet : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("GLASSPANE_REGISTRY", scratch_.file("registry").c_str(), 1);
        ::setenv("XDG_DATA_HOME", scratch_.file("data").c_str(), 1);
    }
    void TearDown() override {
        // Unloads the library before its environment variables are removed.
        library_.reset();
        ::unsetenv("GLASSPANE_REGISTRY");
        ::unsetenv("XDG_DATA_HOME");
    }
    kzcpl::test::AppletLibrary& Library() {
        // Created only on first use, so SetUp's variables and any registry values a case writes
        // come before the load.
        if (!library_) library_ = std::make_unique<kzcpl::test::AppletLibrary>();
        return *library_;
    }
    // Where registration is expected to write the desktop entry under the scratch data folder.
    fs::path Entry() const { return scratch_.path() / "data/applications/glasspane-cpl-Settings.desktop"; }

    kzlib_test::ScratchDir scratch_;
    std::unique_ptr<kzcpl::test::AppletLibrary> library_;
};

TEST_F(KzcplApplet, AnswersTheProtocolWithItsOneApplet) {
    auto& cpl = Library();
    ASSERT_TRUE(cpl.Loaded());
    EXPECT_EQ(cpl.applet(0, CPL_INIT, 0, 0), 1);
    EXPECT_EQ(cpl.applet(0, CPL_GETCOUNT, 0, 0), 1);

    NEWCPLINFO info;
    // Every byte is first set to a pattern, so fields the applet fails to write keep a visible
    // value.
    std::memset(&info, 0x5a, sizeof info);
    // Host-owned fields with known values that the applet must leave untouched.
    info.dwFlags = 7;
    info.dwHelpContext = 9;
    info.lData = 11;
    std::strcpy(info.szHelpFile, "host.hlp");
    EXPECT_EQ(cpl.applet(0, CPL_NEWINQUIRE, 0, reinterpret_cast<intptr_t>(&info)), 0);
    // The size the protocol gives the record, whatever this build's layout.
    EXPECT_EQ(info.dwSize, 244u);
    EXPECT_STREQ(info.szName, "Glass pane");
    EXPECT_STREQ(info.szInfo, "Ombra@Glasspane");
    // What the host put there stays.
    EXPECT_EQ(info.dwFlags, 7u);
    EXPECT_EQ(info.dwHelpContext, 9u);
    EXPECT_EQ(info.lData, 11);
    EXPECT_STREQ(info.szHelpFile, "host.hlp");
    // hIcon points at the library's image record itself, which carries the id ids::kAppletIcon and
    // the size 48.
    ASSERT_NE(info.hIcon, nullptr);
    auto* icon = static_cast<const cmlib::res::Image*>(info.hIcon);
    EXPECT_EQ(icon->id, 5u);
    EXPECT_EQ(icon->size, 48);
    EXPECT_EQ(std::memcmp(icon->png.data(), "\x89PNG", 4), 0);

    // Another applet index, and the fixed inquiry this library does not answer, leave the records alone.
    NEWCPLINFO other{};
    // Index 1 is past the only applet, so the zeroed record stays as it was.
    EXPECT_EQ(cpl.applet(0, CPL_NEWINQUIRE, 1, reinterpret_cast<intptr_t>(&other)), 0);
    EXPECT_EQ(other.dwSize, 0u);
    // All four fields are -1, so any write by the applet would show.
    CPLINFO fixed{-1, -1, -1, -1};
    EXPECT_EQ(cpl.applet(0, CPL_INQUIRE, 0, reinterpret_cast<intptr_t>(&fixed)), 0);
    EXPECT_EQ(fixed.idIcon, -1);
    // Includes a message outside the protocol; each of these answers 0.
    for (uint32_t message : {uint32_t(CPL_SELECT), uint32_t(CPL_STOP), uint32_t(CPL_EXIT), 99u})
        EXPECT_EQ(cpl.applet(0, message, 0, 0), 0);
}

TEST_F(KzcplApplet, LanguageModuleGivesTheTextsWhileTheIconStaysTheLibrarys) {
    // Choosing German in the product key before the library loads makes it use the de language
    // module's strings.
    auto key = Key::Create(Hive::CurrentUser, cmlib::kProductKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Set(Value::Text("deflang", "de")));
    auto& cpl = Library();
    ASSERT_TRUE(cpl.Loaded());
    NEWCPLINFO info{};
    cpl.applet(0, CPL_NEWINQUIRE, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_STREQ(info.szInfo, "Ombra@Glasspane Einstellungen");
    ASSERT_NE(info.hIcon, nullptr);
    // The language module's table has no icons, so the icon is still the library's own.
    EXPECT_EQ(static_cast<const cmlib::res::Image*>(info.hIcon)->id, 5u);
}

TEST_F(KzcplApplet, RegistersOnceAndUnregistersOnlyWhatIsRegistered) {
    auto& cpl = Library();
    ASSERT_TRUE(cpl.Loaded());
    EXPECT_EQ(cpl.registerServer(), 0);
    // A second registration also succeeds, and the folder count below shows that it left a single
    // entry.
    EXPECT_EQ(cpl.registerServer(), 0);
    ASSERT_TRUE(fs::exists(Entry()));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Entry().parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);

    std::string text = ReadAll(Entry());
    EXPECT_NE(text.find("Name=Glass pane\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Comment=Ombra@Glasspane\n"), std::string::npos) << text;
    const std::string kzint = (fs::path(kzcpl::test::AppletLibrary::Path()).parent_path() / "kzint").string();
    // Exec holds the quoted path of kzint beside the library, followed by the two quoted
    // arguments.
    EXPECT_NE(text.find("Exec=" + *kzcpl::ExecArgument(kzint) + " \"/p\" \"0\"\n"), std::string::npos) << text;
    // Menus hide the entry once the program it starts is gone.
    EXPECT_NE(text.find("\nTryExec=" + kzint + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("X-Glasspane-Applet=" + kzcpl::test::AppletLibrary::Path() + "\n"), std::string::npos);
    EXPECT_NE(text.find("Icon=glasspane-cpl-Settings\n"), std::string::npos);
    // Registration also installs the icon as a 48 pixel PNG under the entry's icon name.
    EXPECT_TRUE(fs::exists(scratch_.path() / "data/icons/hicolor/48x48/apps/glasspane-cpl-Settings.png"));

    EXPECT_EQ(cpl.unregisterServer(), 0);
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_FALSE(fs::exists(scratch_.path() / "data/icons/hicolor/48x48/apps/glasspane-cpl-Settings.png"));
    // With nothing registered, unregistering again fails.
    EXPECT_EQ(cpl.unregisterServer(), int32_t(0x80004005));
}

TEST_F(KzcplApplet, RegistrationThatCannotBeWrittenFails) {
    // The data folder is a file: nothing can be created below it.
    std::ofstream(scratch_.file("data")) << "x";
    auto& cpl = Library();
    ASSERT_TRUE(cpl.Loaded());
    // Registration reports failure when it cannot write below the data folder.
    EXPECT_EQ(cpl.registerServer(), int32_t(0x80004005));
}

// Each argument is wrapped in double quotes. A quote, dollar sign, backquote or backslash gets a
// backslash before it, and that backslash is then doubled; percent signs are doubled. For example
// a"b becomes "a\\"b". A newline cannot be quoted, so it gives nullopt.
TEST(KzcplExec, ArgumentsSurviveTheDesktopEntryQuoting) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    const Case cases[] = {
        {"/opt/glass pane/kzint", "\"/opt/glass pane/kzint\""},
        {"a\"b", "\"a\\\\\"b\""},
        {"$HOME`x`", "\"\\\\$HOME\\\\`x\\\\`\""},
        {"back\\slash", "\"back\\\\\\\\slash\""},
        {"100%", "\"100%%\""},
    };
    for (const Case& c : cases) EXPECT_EQ(kzcpl::ExecArgument(c.argument), c.quoted) << c.argument;
    EXPECT_EQ(kzcpl::ExecArgument("line\nbreak"), std::nullopt);
}

} // namespace

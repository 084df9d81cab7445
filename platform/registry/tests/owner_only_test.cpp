#include "platform/testing/scoped_env.h"
#include "registry_fixture.h"

#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

using namespace platform::registry;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRemoteKey = "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzremotesvc";

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Every folder and file from folder down (links not followed) whose
// permissions let anyone but the owner in, with its mode.
std::map<std::string, mode_t> OpenToOthers(const std::string& folder) {
    std::map<std::string, mode_t> open;
    if (ModeOf(folder) & 077) open[folder] = ModeOf(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (const mode_t mode = ModeOf(entry.path()); mode & 077) open[entry.path()] = mode;
    return open;
}

// Sets umask for the life of the object.
struct Umask {
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

// Whether a process of another user can read the pass phrase (root only:
// without it the child runs as the same user).
bool OtherUserReadsThePassPhrase() {
    return RunInChildAsOtherUser([] { return ReadText(Hive::LocalMachine, kRemoteKey, "SecurePassword") ? 0 : 1; }) ==
           0;
}

} // namespace

TEST_F(RegistryTest, APassPhraseWrittenUnderAnOpenUmaskIsTheOwnersAlone) {
    struct Case {
        const char* name;
        mode_t umask;
        bool withKzreg;
    };
    for (const Case& c : {Case{"kzreg add, umask 022", 022, true}, Case{"Key::Set, umask 0", 0, false}}) {
        SCOPED_TRACE(c.name);
        const std::string root = container_ + "/" + (c.withKzreg ? "kzreg" : "api");
        ::setenv("GLASSPANE_REGISTRY", root.c_str(), 1);
        {
            Umask mask(c.umask);
            if (c.withKzreg) {
                const KzregOutcome added =
                    RunKzreg({"add", std::string("HKLM\\") + kRemoteKey, "/v", "SecurePassword", "/d", "s3cret", "/f"},
                             "", container_);
                ASSERT_EQ(added.status, 0) << added.err;
                const KzregOutcome exported =
                    RunKzreg({"export", "HKLM\\Software", container_ + "/exported.reg", "/y"}, "", container_);
                ASSERT_EQ(exported.status, 0) << exported.err;
                EXPECT_EQ(ModeOf(container_ + "/exported.reg"), 0600u) << "an export holds the pass phrase too";
            } else {
                auto key = Key::Create(Hive::LocalMachine, kRemoteKey);
                ASSERT_TRUE(key);
                ASSERT_TRUE(key->Set(Value::Text("SecurePassword", "s3cret")));
            }
        }
        EXPECT_EQ(ReadText(Hive::LocalMachine, kRemoteKey, "SecurePassword"), "s3cret");
        // Folders, values, name and lock files: the name files went through
        // the writer's temporary file, so they show its mode as well.
        EXPECT_EQ(OpenToOthers(root), (std::map<std::string, mode_t>{}));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chmod(container_.c_str(), 0755), 0);
            EXPECT_FALSE(OtherUserReadsThePassPhrase());
        }
    }
}

TEST_F(RegistryTest, AnOpenStoreIsTightenedOnTheWayToTheKeyWritten) {
    auto key = Key::Create(Hive::LocalMachine, kRemoteKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Set(Value::Text("SecurePassword", "old")));
    // A store as an earlier version left it under umask 022.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
        ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(container_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((key->Folder() + "/.lock").c_str(), 0666), 0);
    if (::geteuid() == 0) {
        ASSERT_TRUE(OtherUserReadsThePassPhrase()) << "the test's open store";
    }

    ASSERT_TRUE(key->Set(Value::Text("SecurePassword", "new")));
    // The hive and every key folder down to the key with their name files,
    // the key's values and its lock file.
    EXPECT_EQ(OpenToOthers(root_ + "/HKLM"), (std::map<std::string, mode_t>{}));
    if (::geteuid() == 0) {
        EXPECT_FALSE(OtherUserReadsThePassPhrase());
    }
}

TEST_F(RegistryTest, TighteningFollowsNoSymbolicLink) {
    auto linked = Key::Create(Hive::CurrentUser, "Linked");
    auto plain = Key::Create(Hive::CurrentUser, "Plain");
    ASSERT_TRUE(linked && plain);
    // A key folder that is a link to a folder outside the store.
    const std::string outside = container_ + "/outside";
    ASSERT_EQ(::rename(linked->Folder().c_str(), outside.c_str()), 0);
    ASSERT_EQ(::chmod(outside.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(outside.c_str(), linked->Folder().c_str()), 0);
    // A values file that is a link to a file outside the store.
    const std::string victim = container_ + "/victim";
    WriteFile(victim, "");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (plain->Folder() + "/.values.reg").c_str()), 0);

    ASSERT_TRUE(linked->Set(Value::Number("n", 1)));
    EXPECT_EQ(ModeOf(outside), 0755u) << "the link's target keeps its mode";
    ASSERT_TRUE(plain->Set(Value::Number("n", 2)));
    EXPECT_EQ(ModeOf(victim), 0644u);
    EXPECT_EQ(ReadFile(victim), "");
    EXPECT_EQ(ModeOf(plain->Folder() + "/.values.reg"), 0600u) << "the link was replaced by a file";
    EXPECT_EQ(plain->Query("n")->AsDword(), 2u);

    // A lock file that is a link: the write fails rather than lock (and
    // tighten) whatever it points at.
    ASSERT_EQ(::unlink((plain->Folder() + "/.lock").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (plain->Folder() + "/.lock").c_str()), 0);
    Error error;
    EXPECT_FALSE(plain->Set(Value::Number("n", 3), &error));
    EXPECT_EQ(error.code, ELOOP) << error.text;
    EXPECT_EQ(ModeOf(victim), 0644u);
    EXPECT_EQ(plain->Query("n")->AsDword(), 2u);
}

TEST_F(RegistryTest, RootWritingAUsersKeyLeavesItTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    auto key = Key::Create(Hive::LocalMachine, kRemoteKey);
    ASSERT_TRUE(key && key->Set(Value::Text("SecurePassword", "old")));
    ASSERT_EQ(::chmod(container_.c_str(), 0755), 0);
    for (const std::string& path : {root_, root_ + "/HKLM"})
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root_ + "/HKLM"))
        ASSERT_EQ(::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    ASSERT_TRUE(key->Set(Value::Text("SecurePassword", "new")));
    struct stat st {};
    ASSERT_EQ(::stat((key->Folder() + "/.values.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(OtherUserReadsThePassPhrase()) << "its owner still reads it";
}

// A system installation's HKLM is read by every user and written by root; the
// user's own HKCU stays owner-only beside it whatever the umask.
TEST_F(RegistryTest, TheMachineWideHklmIsReadableByAllAndHkcuStaysTheUsers) {
    using platform::testing::ScopedEnv;
    const std::string system = container_ + "/etc-glasspane-registry";
    const std::string config = container_ + "/config";
    ScopedEnv registry("GLASSPANE_REGISTRY", nullptr);
    ScopedEnv systemRoot("GLASSPANE_SYSTEM_REGISTRY", system);
    ScopedEnv configHome("XDG_CONFIG_HOME", config);
    ASSERT_TRUE(fs::create_directories(system + "/HKLM"));
    ASSERT_EQ(::chmod(container_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(system.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((system + "/HKLM").c_str(), 0755), 0);
    {
        Umask mask(077);
        auto machine = Key::Create(Hive::LocalMachine, kRemoteKey);
        ASSERT_TRUE(machine);
        ASSERT_TRUE(machine->Set(Value::Number("http port", 8080)));
        auto user = Key::Create(Hive::CurrentUser, kRemoteKey);
        ASSERT_TRUE(user);
        ASSERT_TRUE(user->Set(Value::Text("deflang", "de")));
    }
    EXPECT_TRUE(IsSharedHive(Hive::LocalMachine));
    EXPECT_FALSE(IsSharedHive(Hive::CurrentUser));
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), system + "/HKLM");
    EXPECT_EQ(HiveFolder(Hive::CurrentUser), config + "/glasspane/registry/HKCU");
    auto machine = Key::Open(Hive::LocalMachine, kRemoteKey, Access::Read);
    ASSERT_TRUE(machine);
    ASSERT_EQ(machine->Folder().rfind(system, 0), 0u) << machine->Folder();
    for (std::string folder = machine->Folder(); folder != system + "/HKLM"; folder = fs::path(folder).parent_path()) {
        EXPECT_EQ(ModeOf(folder), 0755u) << folder;
        EXPECT_EQ(ModeOf(folder + "/.name"), 0644u) << folder;
    }
    EXPECT_EQ(ModeOf(machine->Folder() + "/.values.reg"), 0644u);
    EXPECT_EQ(ModeOf(machine->Folder() + "/.lock"), 0600u) << "only a writer takes the lock";
    EXPECT_EQ(OpenToOthers(config + "/glasspane/registry/HKCU"), (std::map<std::string, mode_t>{}));
    if (::geteuid() == 0) {
        EXPECT_EQ(RunInChildAsOtherUser(
                      [] { return ReadDword(Hive::LocalMachine, kRemoteKey, "http port") == 8080u ? 0 : 1; }),
                  0)
            << "another user reads the machine's settings";
        EXPECT_EQ(
            RunInChildAsOtherUser([] { return Key::Open(Hive::LocalMachine, kRemoteKey, Access::Write) ? 1 : 0; }), 0)
            << "and can't change them";
    }
}

// Without the machine-wide folder, or with a registry named for tests, both
// hives are the user's.
TEST_F(RegistryTest, HivesAreTheUsersWithoutAMachineWideFolder) {
    using platform::testing::ScopedEnv;
    const std::string system = container_ + "/no-such-folder";
    ScopedEnv systemRoot("GLASSPANE_SYSTEM_REGISTRY", system);
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), root_ + "/HKLM") << "GLASSPANE_REGISTRY names both hives";
    EXPECT_EQ(HiveFolder(Hive::CurrentUser), root_ + "/HKCU");
    ASSERT_TRUE(fs::create_directories(system + "/HKLM"));
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), root_ + "/HKLM") << "even when the machine has a store";
    ScopedEnv registry("GLASSPANE_REGISTRY", nullptr);
    ScopedEnv configHome("XDG_CONFIG_HOME", container_ + "/config");
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), system + "/HKLM");
    fs::remove_all(system);
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), container_ + "/config/glasspane/registry/HKLM");
    EXPECT_FALSE(IsSharedHive(Hive::LocalMachine));
}

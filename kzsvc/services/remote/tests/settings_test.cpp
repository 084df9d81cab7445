#include "cmlib/env/module_environment.h"
#include "kzsvc/services/remote/installation.h"
#include "kzsvc/services/remote/remote_settings.h"
#include "kzsvc/services/remote/tests/remote_test_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace kzsvc;
using namespace kzsvc::remote_test;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;
using platform::registry::ValueType;

const std::string kKey = RemoteSettingsKeyPath("kzremotesvc");

TEST(RemoteSettings, MissingKeyGivesTheDefaults) {
    TestInstallation installation;
    auto s = ReadRemoteSettings(kKey);
    EXPECT_EQ(s.port, 6013);
    EXPECT_FALSE(s.secure);
    EXPECT_EQ(s.passPhrase, "");
}

struct PortCase {
    uint32_t stored;
    uint16_t port;
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.stored << " -> " << c.port; }

class RemoteSettingsPort : public testing::TestWithParam<PortCase> {};

TEST_P(RemoteSettingsPort, UsesTheLowSixteenBitsOfANonZeroValue) {
    TestInstallation installation;
    installation.SetNumber("http port", GetParam().stored);
    EXPECT_EQ(ReadRemoteSettings(kKey).port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(RemoteValues, RemoteSettingsPort,
                         testing::Values(PortCase{0, 6013}, PortCase{8080, 8080}, PortCase{65616, 80},
                                         PortCase{0x12345678u, 0x5678}, PortCase{65536, 0}));

TEST(RemoteSettings, ValuesOfOtherTypes) {
    TestInstallation installation;
    auto key = Key::Create(Hive::LocalMachine, kKey);
    ASSERT_TRUE(key);
    // Numbers are four bytes whatever their type says; a password must be text.
    ASSERT_TRUE(key->Set(Value{"http port", ValueType::Binary, std::string("\x90\x1f\0\0\xff", 5)}));
    ASSERT_TRUE(key->Set(Value::Text("SecureConnect", "\x01xyz")));
    ASSERT_TRUE(key->Set(Value::Number("SecurePassword", 1234)));
    auto s = ReadRemoteSettings(kKey);
    EXPECT_EQ(s.port, 8080);
    EXPECT_TRUE(s.secure);
    EXPECT_EQ(s.passPhrase, "");
    // Too short for a number: ignored.
    ASSERT_TRUE(key->Set(Value::Text("http port", "ab")));
    ASSERT_TRUE(key->Set(Value::Text("SecurePassword", "secret", ValueType::ExpandString)));
    s = ReadRemoteSettings(kKey);
    EXPECT_EQ(s.port, 6013);
    EXPECT_EQ(s.passPhrase, "secret");
}

// Limits are read in seconds and bytes and kept within sane bounds.
TEST(RemoteSettings, LimitsAreReadAndBounded) {
    TestInstallation installation;
    const remote_settings defaults = ReadRemoteSettings(kKey);
    EXPECT_EQ(defaults.limits.headerMs, 10000u);
    EXPECT_EQ(defaults.limits.maxHeaderBytes, 16384u);
    installation.SetNumber("HeaderTimeout", 3);
    installation.SetNumber("KeepAliveTimeout", 0);
    installation.SetNumber("HandshakeTimeout", 0); // below 1 s
    installation.SetNumber("MaxHeaderSize", 100);  // below 1 KiB
    installation.SetNumber("MaxConnectionsPerAddress", 5);
    installation.SetNumber("MaxThreads", 100000); // above 4096
    installation.SetNumber("ScreenshotMemoryMB", 256);
    installation.SetNumber("ScreenshotWait", 7);
    installation.SetNumber("ScreenshotsAtOnce", 1000); // above 64
    installation.SetNumber("UnsentLowWater", 0);       // the system's own
    const remote_settings s = ReadRemoteSettings(kKey);
    EXPECT_EQ(s.limits.headerMs, 3000u);
    EXPECT_EQ(s.limits.keepAliveMs, 0u) << "0 turns keep-alive off";
    EXPECT_EQ(s.limits.handshakeMs, 1000u);
    EXPECT_EQ(s.limits.maxHeaderBytes, 1024u);
    EXPECT_EQ(s.limits.maxConnectionsPerAddress, 5u);
    EXPECT_EQ(s.maxThreads, 4096ul);
    EXPECT_EQ(s.screenshotBudgetBytes, size_t(256) << 20);
    EXPECT_EQ(s.screenshotWaitMs, 7000u);
    EXPECT_EQ(defaults.screenshotsAtOnce, 0u) << "one per processor";
    EXPECT_EQ(s.screenshotsAtOnce, 64u);
    EXPECT_EQ(defaults.limits.unsentLowWaterBytes, 16384u);
    EXPECT_EQ(s.limits.unsentLowWaterBytes, 0u);
    EXPECT_EQ(s.limits.bodyMs, defaults.limits.bodyMs) << "what is missing keeps its default";
}

TEST(RemoteSettings, PasswordIsCutTo511Characters) {
    TestInstallation installation;
    installation.SetText("SecurePassword", std::string(600, 'p'));
    EXPECT_EQ(ReadRemoteSettings(kKey).passPhrase, std::string(511, 'p'));
}

TEST(RemotePassPhrase, FirstLineOfAFileOnlyItsOwnerCanRead) {
    TestInstallation installation;
    const std::string folder = installation.Scratch().string() + "/";
    const std::string path = folder + kPassPhraseFileName;
    EXPECT_EQ(DefaultPassPhrase(folder), "");
    {
        std::ofstream out(path);
        out << "0123456789abcdefghijklmnopqrstuvwxyz\r\nsecond line\n";
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(DefaultPassPhrase(folder), "0123456789abcdefghijklmnopqrstuvwxyz");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string why;
    EXPECT_EQ(DefaultPassPhrase(folder, &why), "");
    EXPECT_EQ(why, path + " can be read by others than its owner (chmod 600 it)");
    ::unlink(path.c_str());
    why.clear();
    EXPECT_EQ(DefaultPassPhrase(folder, &why), "");
    EXPECT_EQ(why, "") << "a missing file is no fault";
}

} // namespace

namespace {

// A test folder removed with everything in it.
struct ScratchFolder {
    ScratchFolder() : path(fs::temp_directory_path() / ("gp-remote-install-" + platform::NewUuidText())) {
        fs::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

} // namespace

TEST(RemoteSettings, APassPhraseEveryUserCanReadIsNotTaken) {
    TestInstallation installation;
    ScratchFolder scratch;
    const fs::path system = scratch.path / "etc-registry";
    fs::create_directories(system / "HKLM");
    platform::testing::ScopedEnv registry("GLASSPANE_REGISTRY", nullptr);
    platform::testing::ScopedEnv systemRoot("GLASSPANE_SYSTEM_REGISTRY", system.string());
    platform::testing::ScopedEnv config("XDG_CONFIG_HOME", (scratch.path / "config").string());
    auto key = Key::Create(Hive::LocalMachine, kKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Set(Value::Text("SecurePassword", "s3cret")));
    ASSERT_TRUE(key->Set(Value::Number("http port", 8443)));
    auto s = ReadRemoteSettings(kKey);
    EXPECT_EQ(s.passPhrase, "");
    EXPECT_NE(s.passPhraseIgnored.find(kPassPhraseFileName), std::string::npos) << s.passPhraseIgnored;
    EXPECT_EQ(s.port, 8443) << "the other settings are taken";
}

TEST(RemoteDocumentRoot, TheEtcFolderFirstThenTheInstallationsData) {
    ScratchFolder scratch;
    const fs::path prefix = scratch.path / "usr";
    cmlib::CModuleEnvironment environment;
    environment.ModuleFolder = (prefix / "bin").string() + "/";
    environment.EtcFolder = (scratch.path / "etc").string() + "/";
    const std::string own = environment.EtcFolder + "http/glremotesvc/";
    EXPECT_EQ(DocumentRoot(environment), own) << "a build tree has only its own";
    fs::create_directories(prefix / "share/glasspane/http/glremotesvc");
    EXPECT_EQ(DocumentRoot(environment), (prefix / "share/glasspane/http/glremotesvc/").string());
    fs::create_directories(own);
    EXPECT_EQ(DocumentRoot(environment), own) << "pages of the user's own win";
}

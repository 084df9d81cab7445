// Both services as people run them in a Wayland session (headless sway with a
// turned output and one at scale 2): their pictures are the compositor's,
// pixel for pixel, and a source that cannot see the screen is refused, said.
#include "cmlib/env/module_environment.h"
#include "kzlib/tests/bmp_file.h"
#include "kzlib/tests/same_picture.h"
#include "kzsvc/services/remote/stream/tests/stream_client.h"
#include "kzsvc/services/remote/tests/remote_test_support.h"
#include "kzsvc/tests/process_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/sway_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kzlib_test::BmpFile;
using kzlib_test::SamePicture;
using kzsvc::remote_test::FreePort;
using kzsvc::remote_test::GetRequest;
using kzsvc::remote_test::HttpAnswer;
using kzsvc::remote_test::PlainExchange;
using kzsvc::remote_test::TestInstallation;
using kzsvc::remote_test::WaitUntilServing;
using kzsvc::stream_test::StreamClient;
using kzsvc::test::ChildProcess;
using kzsvc::test::WaitUntil;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;
using platform::testing::GrimPicture;
using platform::testing::SwayMsg;

namespace {

const std::string kRefusal = "rootless XWayland";

class KzsvcWayland : public platform::testing::SwaySessionTest {
protected:
    void SetUp() override {
        SwaySessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        installation_ = std::make_unique<TestInstallation>();
        program_ = (fs::path(platform::ProgramPath()).parent_path() / "kzsvc").string();
        auto product = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
        ASSERT_TRUE(product && product->Set(Value::Number("LogLevel", 3)));
    }

    void SetCaptureSource(const std::string& source) {
        auto key = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
        ASSERT_TRUE(key && key->Set(Value::Text("CaptureSource", source)));
    }

    // The remote service on a port of its own, once it answers.
    uint16_t StartRemote() {
        const uint16_t port = FreePort();
        installation_->SetNumber("http port", port);
        service_ = std::make_unique<ChildProcess>(program_, std::vector<std::string>{"/d", "/sname", "kzremotesvc"});
        EXPECT_TRUE(WaitUntilServing(port, 15s));
        return port;
    }

    // The automatic service writing a BMP every second into a folder of its own.
    fs::path StartAutomatic(const std::string& output) {
        const fs::path folder = installation_->Scratch() / "pictures";
        auto key = Key::Create(Hive::LocalMachine, std::string(cmlib::kProductKey) + "\\Settings\\kzautsvc");
        EXPECT_TRUE(key);
        key->Set(Value::Number("Timeout", 1));
        key->Set(Value::Text("Folder", folder.string()));
        key->Set(Value::Number("Real format type", 1));
        key->Set(Value::Text("Real format ext", "bmp"));
        if (!output.empty()) key->Set(Value::Text("Output", output));
        service_ = std::make_unique<ChildProcess>(program_, std::vector<std::string>{"/d", "/sname", "kzautsvc"});
        return folder;
    }

    // The services' log (not this program's), once it holds the text (10 s at most).
    std::string ServiceLog() const {
        std::ifstream in(installation_->LogFolder() / "kzsvc.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool WaitForServiceLog(const std::string& text) const {
        return WaitUntil([&] { return ServiceLog().find(text) != std::string::npos; }, 10s);
    }

    static BmpFile Parse(const std::string& bytes) { return BmpFile::parse({bytes.begin(), bytes.end()}); }

    std::unique_ptr<TestInstallation> installation_;
    std::string program_;
    std::unique_ptr<ChildProcess> service_;
};

TEST_F(KzsvcWayland, RemoteScreenshotsAreTheCompositorsPictures) {
    const uint16_t port = StartRemote();
    const HttpAnswer desktop = PlainExchange(port, GetRequest("/screenshot;fmt1;"));
    ASSERT_EQ(desktop.statusLine, "HTTP/1.1 200 OK") << desktop.body;
    EXPECT_TRUE(SamePicture(Parse(desktop.body), GrimPicture()));

    for (const char* target : {"/screenshot;fmt1;outputHEADLESS-2;", "/screenshot?fmt=1&output=HEADLESS-2"}) {
        const HttpAnswer output = PlainExchange(port, GetRequest(target));
        ASSERT_EQ(output.statusLine, "HTTP/1.1 200 OK") << target << ": " << output.body;
        EXPECT_TRUE(SamePicture(Parse(output.body), GrimPicture("HEADLESS-2"))) << target;
    }
    EXPECT_TRUE(WaitForServiceLog("screen captures through screencopy"));

    const HttpAnswer unknown = PlainExchange(port, GetRequest("/screenshot?output=DP-7"));
    EXPECT_EQ(unknown.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(unknown.body.find("DP-7"), std::string::npos) << unknown.body;
}

// The live stream in a Wayland session: one frame of the still desktop, then
// only keep-alives, and a new frame once a native window moves (XWayland's
// DAMAGE never hears of that).
TEST_F(KzsvcWayland, TheStreamSendsAFrameWhenANativeWindowMoves) {
    installation_->SetNumber("StreamKeepAlive", 1);
    const uint16_t port = StartRemote();
    StreamClient client(port, "/stream;zoom0.5;fps10;");
    const std::string head = client.ReadHead(5s);
    ASSERT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    client.ReadFor(2500ms);
    ASSERT_TRUE(client.Parts().Problem().empty()) << client.Parts().Problem();
    ASSERT_EQ(client.Parts().frames.size(), 1u) << client.BodyBytes() << " bytes";
    EXPECT_GE(client.Parts().KeepAlives(), 1u);

    SwayMsg({"[app_id=glasspane-native]", "move", "position", "300", "300"});
    EXPECT_TRUE(client.ReadFrames(2, 5s));
    EXPECT_FALSE(client.Ended());
}

TEST_F(KzsvcWayland, RemoteRefusesTheBlackRootOfXWaylandWith503NamingIt) {
    SetCaptureSource("x11");
    const uint16_t port = StartRemote();
    const HttpAnswer answer = PlainExchange(port, GetRequest("/screenshot;fmt4;"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(answer.body.find(kRefusal), std::string::npos) << answer.body;
    EXPECT_TRUE(WaitForServiceLog("screen captures through x11 (as CaptureSource says)"));
    EXPECT_TRUE(WaitForServiceLog("no screenshot: the X display is a " + kRefusal));
}

TEST_F(KzsvcWayland, AutomaticServiceSavesTheOutputItIsSetTo) {
    const fs::path folder = StartAutomatic("HEADLESS-1");
    fs::path saved;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(folder, ignored))
                if (entry.path().extension() == ".bmp" && entry.file_size() > 0) saved = entry.path();
            return !saved.empty();
        },
        15s));
    EXPECT_TRUE(SamePicture(BmpFile::load(saved.string()), GrimPicture("HEADLESS-1")));
}

// Refused captures every second are one line in the log, not one each.
TEST_F(KzsvcWayland, AutomaticServiceLogsTheRefusalOnce) {
    SetCaptureSource("x11");
    const fs::path folder = StartAutomatic({});
    ASSERT_TRUE(WaitForServiceLog(kRefusal));
    std::this_thread::sleep_for(3s);
    const std::string log = ServiceLog();
    size_t count = 0;
    for (size_t at = log.find("can't make the screenshot"); at != std::string::npos;
         at = log.find("can't make the screenshot", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
    std::error_code ignored;
    EXPECT_TRUE(fs::is_empty(folder, ignored) || !fs::exists(folder));
}

} // namespace

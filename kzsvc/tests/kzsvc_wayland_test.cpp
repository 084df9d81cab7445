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

#include <QImage>
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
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

#ifdef KZSVC_WAYLAND_PORTAL
// Captures through the desktop portal report no changes: the stream captures
// at the frame rate and sends a frame only when the picture differs, and the
// log says why it polls.
TEST_F(KzsvcWayland, ThroughThePortalTheStreamPollsAndSendsOnlyChanges) {
    SetCaptureSource("portal");
    installation_->SetNumber("StreamKeepAlive", 1);
    const uint16_t port = StartRemote();
    StreamClient client(port, "/stream;zoom0.25;fps2;");
    ASSERT_EQ(client.ReadHead(5s).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    ASSERT_TRUE(client.ReadFrames(1, 10s)) << ServiceLog();
    EXPECT_TRUE(
        WaitForServiceLog("stream: captures at the frame rate and sends what differs: captures go through portal"))
        << ServiceLog();
    client.ReadFor(3s);
    EXPECT_EQ(client.Parts().frames.size(), 1u);
    EXPECT_GE(client.Parts().KeepAlives(), 1u);
    SwayMsg({"[app_id=glasspane-native]", "move", "position", "300", "300"});
    EXPECT_TRUE(client.ReadFrames(2, 10s));
}
#else
const std::string kDamageWay = "frames follow the screen's changes as the Wayland compositor's screen-copy damage";

// The mean difference of a stream frame from the compositor's picture, per
// colour channel, 0 to 255; infinite when the sizes differ.
double MeanDifference(const std::string& jpeg, const platform::testing::RgbPicture& reference) {
    const QImage frame = QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), qsizetype(jpeg.size()), "JPEG")
                             .convertToFormat(QImage::Format_RGB888);
    if (frame.width() != reference.width || frame.height() != reference.height) return INFINITY;
    double sum = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const uchar* row = frame.constScanLine(y);
        const uint8_t* expected = reference.rgb.data() + size_t(y) * size_t(reference.width) * 3;
        for (int x = 0; x < frame.width() * 3; ++x) sum += std::abs(int(row[x]) - int(expected[x]));
    }
    return sum / (double(frame.width()) * frame.height() * 3);
}

// Occurrences of the text in the log.
size_t Count(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

pid_t SwayPid() { return pid_t(std::atoi(std::getenv("GLASSPANE_SWAY_PID"))); }

// Gone, or ended and waiting for with-sway to collect it.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
}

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

// The live stream in a Wayland session follows the compositor's damage: one
// frame of the still desktop (both outputs, composed), then only keep-alives,
// and new frames once a native window moves (XWayland's DAMAGE never hears of
// that), the last one the desktop as it now stands.
TEST_F(KzsvcWayland, TheStreamSendsAFrameWhenANativeWindowMoves) {
    installation_->SetNumber("StreamKeepAlive", 1);
    const uint16_t port = StartRemote();
    StreamClient client(port, "/stream;fps10;quality100;");
    const std::string head = client.ReadHead(5s);
    ASSERT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    client.ReadFor(2500ms);
    ASSERT_TRUE(client.Parts().Problem().empty()) << client.Parts().Problem();
    ASSERT_EQ(client.Parts().frames.size(), 1u) << client.BodyBytes() << " bytes";
    EXPECT_GE(client.Parts().KeepAlives(), 1u);
    const platform::testing::RgbPicture before = GrimPicture();
    EXPECT_LT(MeanDifference(client.Parts().frames[0], before), 1.0);
    EXPECT_TRUE(WaitForServiceLog(kDamageWay));

    SwayMsg({"[app_id=glasspane-native]", "move", "position", "300", "300"});
    EXPECT_TRUE(client.ReadFrames(2, 5s));
    // The window settles within a few frames; then the stream is quiet again.
    client.ReadFor(1500ms);
    const size_t settled = client.Parts().frames.size();
    client.ReadFor(1500ms);
    EXPECT_EQ(client.Parts().frames.size(), settled);
    EXPECT_FALSE(client.Ended());
    const platform::testing::RgbPicture after = GrimPicture();
    EXPECT_LT(MeanDifference(client.Parts().frames.back(), after), 1.0);
    // The comparison tells the two desktops apart.
    EXPECT_GT(MeanDifference(client.Parts().frames.front(), after), 1.0);
    EXPECT_EQ(Count(ServiceLog(), kDamageWay), 1u) << ServiceLog();
}

// A compositor that stops answering, and one that goes away, neither hang nor
// end the service: viewers stay connected, the log says how the stream now
// watches, and it watches the damage again once the compositor answers.
TEST_F(KzsvcWayland, TheStreamOutlivesACompositorThatHangsOrGoesAway) {
    auto product = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
    ASSERT_TRUE(product && product->Set(Value::Number("CaptureTimeout", 1)));
    installation_->SetNumber("StreamKeepAlive", 1);
    const uint16_t port = StartRemote();
    StreamClient client(port, "/stream;zoom0.25;fps10;");
    ASSERT_EQ(client.ReadHead(5s).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    ASSERT_TRUE(client.ReadFrames(1, 5s));
    ASSERT_TRUE(WaitForServiceLog(kDamageWay));

    ASSERT_EQ(::kill(SwayPid(), SIGSTOP), 0);
    const bool heardOfIt = WaitForServiceLog("stopped answering");
    ::kill(SwayPid(), SIGCONT);
    EXPECT_TRUE(heardOfIt) << ServiceLog();
    EXPECT_TRUE(WaitUntil([&] { return Count(ServiceLog(), kDamageWay) == 2; }, 15s)) << ServiceLog();
    const size_t frames = client.Parts().frames.size();
    SwayMsg({"[app_id=glasspane-native]", "move", "position", "200", "250"});
    EXPECT_TRUE(client.ReadFrames(frames + 1, 5s));

    ASSERT_EQ(::kill(SwayPid(), SIGTERM), 0);
    ASSERT_TRUE(WaitUntil([] { return Ended(SwayPid()); }, 10s));
    client.ReadFor(2500ms);
    EXPECT_FALSE(client.Ended());
    EXPECT_GE(client.Parts().KeepAlives(), 1u);
    EXPECT_TRUE(service_->Running());
    StreamClient another(port, "/stream");
    EXPECT_EQ(another.ReadHead(5s).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_TRUE(WaitForServiceLog("captures at the frame rate and sends what differs"));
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

#endif

} // namespace

// The service's stream over real sockets on a test display: frames only when
// the screen changes, the viewer limit, a viewer that never reads, HTTPS
// with a client certificate, and video players (ffmpeg, VLC) as viewers.
#include "kzlib/tests/x_scene.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/remote/remote_service.h"
#include "kzsvc/services/remote/stream/tests/stream_client.h"
#include "kzsvc/services/remote/tests/remote_test_support.h"
#include "kzsvc/tests/process_support.h"
#include "platform/testing/ci.h"

#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace kzsvc;
using namespace kzsvc::remote_test;
using namespace kzsvc::stream_test;
using namespace std::chrono_literals;
using kzlib_test::Rgb;
namespace fs = std::filesystem;

constexpr int kScreenWidth = 640, kScreenHeight = 480;

// Recolours a window every few milliseconds from a connection of its own.
class Animation {
public:
    explicit Animation(xcb_window_t window) {
        thread_ = std::thread([this, window] {
            kzlib_test::XScene scene;
            const uint32_t colours[2] = {scene.pixel({200, 30, 30}), scene.pixel({30, 30, 200})};
            for (unsigned i = 0; running_; ++i) {
                scene.fill(window, 0, 0, 200, 150, colours[i % 2]);
                scene.sync();
                std::this_thread::sleep_for(15ms);
            }
        });
    }
    ~Animation() {
        running_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A viewer program that is missing: the test fails on a CI machine, else it
// is skipped.
#define SKIP_WITHOUT_PROGRAM(program)                                                                         \
    if (!Installed(program)) {                                                                                \
        if (platform::testing::SkipIsFailure()) FAIL() << program << " is missing (scripts/install-deps.sh)"; \
        GTEST_SKIP() << program << " is missing (scripts/install-deps.sh)";                                   \
    }

class StreamService : public testing::Test {
protected:
    void SetUp() override {
        cmlib::res::SetResourceInstance(OwnModule());
        ASSERT_EQ(scene_.screen().width_in_pixels, kScreenWidth);
        base_ = scene_.window(scene_.screen().root, 0, 0, kScreenWidth, kScreenHeight, {40, 40, 40});
        scene_.sync();
        port_ = FreePort();
        installation_.SetNumber("http port", port_);
    }
    void StartService() {
        service_ = std::make_unique<CKZRemoteService>(OwnModule(), ids::kRemoteName, ids::kRemoteDisplayName,
                                                      ids::kRemoteDescription, 0, "kzmsgs");
        ASSERT_EQ(service_->OnPrepareRun(), 0);
    }
    // The service, and a window in the corner that changes colour until the
    // animation ends.
    std::unique_ptr<Animation> StartServiceWhileTheScreenChanges() {
        StartService();
        const xcb_window_t moving = scene_.window(base_, 0, 0, 200, 150, {0, 0, 0});
        scene_.sync();
        return std::make_unique<Animation>(moving);
    }
    static bool Installed(const std::string& program) {
        return std::system(("command -v " + program + " >/dev/null").c_str()) == 0;
    }
    void TearDown() override {
        if (service_) service_->OnPrepareStop();
    }
    static std::string Status(const std::string& head) { return head.substr(0, head.find("\r\n")); }

    TestInstallation installation_;
    kzlib_test::XScene scene_;
    xcb_window_t base_ = 0;
    uint16_t port_ = 0;
    std::unique_ptr<CKZRemoteService> service_;
};

TEST_F(StreamService, AStillScreenGetsOneFrameThenOnlyKeepAlivesUntilItChanges) {
    installation_.SetNumber("StreamKeepAlive", 1);
    StartService();
    StreamClient client(port_, "/stream;zoom0.5;fps30;");
    const std::string head = client.ReadHead(5s);
    EXPECT_EQ(Status(head), "HTTP/1.1 200 OK");
    EXPECT_NE(head.find("\r\nContent-Type: multipart/x-mixed-replace; boundary=glasspane-frame\r\n"), std::string::npos)
        << head;
    client.ReadFor(3500ms);
    ASSERT_TRUE(client.Parts().Problem().empty()) << client.Parts().Problem();
    ASSERT_EQ(client.Parts().frames.size(), 1u) << client.BodyBytes() << " bytes";
    EXPECT_EQ(JpegSize(client.Parts().frames[0]), std::make_pair(kScreenWidth / 2, kScreenHeight / 2));
    EXPECT_GE(client.Parts().KeepAlives(), 2u);
    EXPECT_LE(client.Parts().KeepAlives(), 5u);

    scene_.window(base_, 10, 10, 100, 100, {0, 200, 0});
    scene_.sync();
    EXPECT_TRUE(client.ReadFrames(2, 3s));
    EXPECT_FALSE(client.Ended());
}

// Without DAMAGE (as on a display that lacks it) the screen is captured at
// the frame rate and a frame is sent only when the picture differs.
TEST(StreamWithoutDamage, ComparesCapturesAndSendsOnlyChanges) {
    cmlib::res::SetResourceInstance(OwnModule());
    kzlib_test::PrivateXvfb xvfb("640x480x24", {"-extension", "DAMAGE"});
    kzlib_test::DisplayOverride display(xvfb.display().c_str());
    TestInstallation installation;
    kzlib_test::XScene scene;
    const xcb_window_t base = scene.window(scene.screen().root, 0, 0, kScreenWidth, kScreenHeight, {40, 40, 40});
    scene.sync();
    const uint16_t port = FreePort();
    installation.SetNumber("http port", port);
    installation.SetNumber("StreamKeepAlive", 1);
    CKZRemoteService service(OwnModule(), ids::kRemoteName, ids::kRemoteDisplayName, ids::kRemoteDescription, 0,
                             "kzmsgs");
    ASSERT_EQ(service.OnPrepareRun(), 0);
    {
        StreamClient client(port, "/stream;fps20;");
        ASSERT_EQ(client.ReadHead(5s).substr(0, 15), "HTTP/1.1 200 OK");
        client.ReadFor(2500ms);
        EXPECT_EQ(client.Parts().frames.size(), 1u) << client.Parts().Problem();
        EXPECT_GE(client.Parts().KeepAlives(), 1u);
        scene.window(base, 10, 10, 100, 100, {0, 200, 0});
        scene.sync();
        EXPECT_TRUE(client.ReadFrames(2, 3s));
        client.ReadFor(1s);
        EXPECT_EQ(client.Parts().frames.size(), 2u);
    }
    service.OnPrepareStop();
}

TEST_F(StreamService, ViewersBeyondTheLimitAreAnsweredBusyAndASeatComesFreeWhenOneLeaves) {
    installation_.SetNumber("StreamViewers", 2);
    StartService();
    auto first = std::make_unique<StreamClient>(port_, "/stream");
    StreamClient second(port_, "/stream;gray1;");
    EXPECT_EQ(Status(first->ReadHead(5s)), "HTTP/1.1 200 OK");
    EXPECT_EQ(Status(second.ReadHead(5s)), "HTTP/1.1 200 OK");
    StreamClient third(port_, "/stream");
    const std::string refused = third.ReadHead(5s);
    EXPECT_EQ(Status(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("\r\nRetry-After: "), std::string::npos) << refused;
    // Pictures are still answered meanwhile.
    EXPECT_EQ(PlainExchange(port_, GetRequest("/screenshot;fmt3;")).statusLine, "HTTP/1.1 200 OK");

    first.reset();
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            StreamClient again(port_, "/stream");
            return Status(again.ReadHead(5s)) == "HTTP/1.1 200 OK";
        },
        5s));
}

TEST_F(StreamService, AViewerThatNeverReadsDoesNotSlowAnother) {
    StartService();
    const xcb_window_t moving = scene_.window(base_, 0, 0, 200, 150, {0, 0, 0});
    scene_.sync();
    Animation animation(moving);
    StreamClient stalled(port_, "/stream;fps30;", 4096);
    ASSERT_EQ(Status(stalled.ReadHead(5s)), "HTTP/1.1 200 OK");
    StreamClient reader(port_, "/stream;fps30;");
    ASSERT_EQ(Status(reader.ReadHead(5s)), "HTTP/1.1 200 OK");
    reader.ReadFor(3s);
    ASSERT_TRUE(reader.Parts().Problem().empty()) << reader.Parts().Problem();
    // At 30 frames a second, the stalled viewer would have stopped the other
    // after its first frames.
    EXPECT_GE(reader.Parts().frames.size(), 20u);
    EXPECT_FALSE(reader.Ended());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(StreamService, HttpsWithAClientCertificateStreamsTheSame) {
    installation_.MakeCertificates();
    installation_.SetNumber("SecureConnect", 1);
    StartService();
    const fs::path certs = installation_.CertFolder();
    const fs::path out = installation_.Scratch() / "stream.out";
    const std::string curl = "curl -s -m 3 --cacert '" + (certs / "trust" / "kzca_cert.pem").string() + "' -o '" +
                             out.string() + "' 'https://127.0.0.1:" + std::to_string(port_) + "/stream;zoom0.25;'";
    const std::string withCertificate = curl + " --cert '" + (certs / "clients" / "client_cert.pem").string() +
                                        "' --key '" + (certs / "clients" / "client_pkey.pem").string() + "'";
    // curl ends at its time limit (28), the stream does not end by itself.
    EXPECT_EQ(WEXITSTATUS(std::system(withCertificate.c_str())), 28);
    PartReader parts{"glasspane-frame"};
    EXPECT_TRUE(parts.Feed(ReadFile(out))) << parts.Problem();
    ASSERT_GE(parts.frames.size(), 1u);
    EXPECT_EQ(JpegSize(parts.frames[0]), std::make_pair(kScreenWidth / 4, kScreenHeight / 4));

    fs::remove(out);
    EXPECT_NE(WEXITSTATUS(std::system(curl.c_str())), 28);
    EXPECT_TRUE(ReadFile(out).empty());
}

TEST_F(StreamService, AVideoToolReadsTheStream) {
    SKIP_WITHOUT_PROGRAM("ffmpeg");
    const auto animation = StartServiceWhileTheScreenChanges();
    const fs::path frames = installation_.Scratch() / "frame%d.png";
    const std::string ffmpeg =
        "timeout 20 ffmpeg -nostdin -hide_banner -loglevel error -i 'http://127.0.0.1:" + std::to_string(port_) +
        "/stream?fps=10' -frames:v 3 -y '" + frames.string() + "'";
    EXPECT_EQ(std::system(ffmpeg.c_str()), 0);
    for (const char* name : {"frame1.png", "frame2.png", "frame3.png"})
        EXPECT_TRUE(fs::exists(installation_.Scratch() / name)) << name;
}

// Width and height from a PNG file's header, or {0, 0}.
std::pair<int, int> PngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    auto number = [&](size_t at) {
        return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 | int(uint8_t(png[at + 2])) << 8 |
               int(uint8_t(png[at + 3]));
    };
    return {number(16), number(20)};
}

// VLC decodes the stream's parts as video: its scene filter writes each
// frame it shows to a file, and they follow the changing screen.
TEST_F(StreamService, VlcPlaysTheStream) {
    SKIP_WITHOUT_PROGRAM("cvlc");
    const auto animation = StartServiceWhileTheScreenChanges();
    // VLC refuses to run as root: there it runs as nobody, writing to a
    // folder anyone may write to.
    const fs::path frames = installation_.Scratch() / "vlc";
    fs::create_directories(frames);
    fs::permissions(frames, fs::perms::all);
    std::vector<std::string> args{"-I",
                                  "dummy",
                                  "--no-audio",
                                  "--vout=dummy",
                                  "--video-filter=scene",
                                  "--scene-format=png",
                                  "--scene-ratio=1",
                                  "--scene-prefix=frame",
                                  "--scene-path=" + frames.string(),
                                  "http://127.0.0.1:" + std::to_string(port_) + "/stream?fps=10"};
    std::string program = "cvlc";
    if (::geteuid() == 0) {
        args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "cvlc"});
        program = "setpriv";
    }
    const fs::path errors = installation_.Scratch() / "vlc.log";
    // VLC repeats a frame until the next one comes; the ones that differ
    // count, and the animation has two.
    auto distinctFrames = [&] {
        std::set<std::string> distinct;
        for (const auto& entry : fs::directory_iterator(frames)) {
            if (entry.path().extension() != ".png") continue;
            const std::string png = ReadFile(entry.path());
            // One being written is not whole yet.
            if (PngSize(png) == std::make_pair(kScreenWidth, kScreenHeight) && png.ends_with("IEND\xae\x42\x60\x82"))
                distinct.insert(png);
        }
        return distinct.size();
    };
    test::ChildProcess vlc(program, args,
                           test::ChildSetup{errors.string(), errors.string(), {"HOME=" + frames.string()}, {}});
    EXPECT_TRUE(test::WaitUntil([&] { return distinctFrames() >= 2; }, 20s))
        << distinctFrames() << " frames that differ\n"
        << ReadFile(errors);
}

} // namespace

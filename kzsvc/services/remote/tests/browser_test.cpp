// The service's own page in headless Chromium and Firefox, over HTTP and over
// HTTPS with a client certificate: it shows the test's screen, follows it and
// says so when the service does not answer; the stream plays on the page and
// in a plain image element.
#include "kzlib/tests/x_scene.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/remote/remote_service.h"
#include "kzsvc/services/remote/tests/headless_browser.h"
#include "kzsvc/services/remote/tests/headless_firefox.h"
#include "kzsvc/services/remote/tests/remote_test_support.h"
#include "platform/testing/ci.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace kzsvc;
using namespace kzsvc::remote_test;
using namespace std::chrono_literals;
using kzlib_test::Rgb;
namespace fs = std::filesystem;

// Must match XScene's screen, as SetUp asserts; zoom 0.5 halves it to the 320×240 the tests
// expect.
constexpr int kScreenWidth = 640, kScreenHeight = 480;
// SetUp fills the screen with kBase and puts a kRed 160×120 corner at the origin, so pixel (5, 5)
// shows the corner.
constexpr Rgb kBase{40, 40, 40}, kRed{255, 0, 0}, kGreen{0, 255, 0};
// Limit on each wait for the page to show something.
constexpr auto kPageTimeLimit = 20s;

// Size of the shown picture (the element "screen" unless named) and the
// colour of one of its pixels, as the page itself has them: drawn to a canvas
// and read back.
constexpr const char* kShownPixel = R"(((x, y, id = "screen") => {
  const picture = document.getElementById(id);
  if (!picture.complete || !picture.naturalWidth) return "none";
  const canvas = document.createElement("canvas");
  canvas.width = picture.naturalWidth;
  canvas.height = picture.naturalHeight;
  const context = canvas.getContext("2d");
  context.drawImage(picture, 0, 0);
  const [red, green, blue] = context.getImageData(x, y, 1, 1).data;
  return [picture.naturalWidth, picture.naturalHeight, red, green, blue].join(" ");
}))";

// Builds kShownPixel's answer for an exact match: Shown(320, 240, kRed) is "320 240 255 0 0".
std::string Shown(int width, int height, Rgb colour) {
    return std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(colour.red) + " " +
           std::to_string(colour.green) + " " + std::to_string(colour.blue);
}

enum class Transport { Http, Https };
enum class Browser { Chromium, Firefox };

struct PageSetup {
    Browser browser;
    Transport transport;
};

// GoogleTest calls this to print a parameter in its messages, for example "Chromium over HTTPS".
void PrintTo(const PageSetup& setup, std::ostream* out) {
    *out << (setup.browser == Browser::Chromium ? "Chromium" : "Firefox") << " over "
         << (setup.transport == Transport::Http ? "HTTP" : "HTTPS");
}

class RemotePage : public testing::TestWithParam<PageSetup> {
protected:
    void SetUp() override {
        // Missing Firefox skips the test, or fails it where SkipIsFailure says a skip must not
        // pass.
        const bool firefox = GetParam().browser == Browser::Firefox;
        if (firefox && HeadlessFirefox::Program().empty()) {
            if (platform::testing::SkipIsFailure()) FAIL() << "firefox is missing (scripts/install-deps.sh)";
            GTEST_SKIP() << "firefox is missing (scripts/install-deps.sh)";
        }
        cmlib::res::SetResourceInstance(OwnModule());
        // The window sizes below assume a 640-pixel-wide screen.
        ASSERT_EQ(scene_.screen().width_in_pixels, kScreenWidth);
        base_ = scene_.window(scene_.screen().root, 0, 0, kScreenWidth, kScreenHeight, kBase);
        corner_ = scene_.window(base_, 0, 0, 160, 120, kRed);
        scene_.sync();

        // Each test gets its own free port, set before the service is made.
        const uint16_t port = FreePort();
        installation_.SetNumber("http port", port);
        const fs::path home = installation_.Scratch() / "home";
        const fs::path profile = installation_.Scratch() / "profile";
        fs::create_directories(home);
        origin_ = "http://127.0.0.1:" + std::to_string(port);
        // HTTPS uses the same port. The service's certificates are made first, the CA and client
        // certificate are imported into the browser's store, and the client certificate is chosen
        // in advance so the headless browser is never asked for one.
        if (GetParam().transport == Transport::Https) {
            installation_.MakeCertificates();
            installation_.SetNumber("SecureConnect", 1);
            const fs::path certs = installation_.CertFolder();
            // Chromium keeps its certificates under $HOME, Firefox in its profile.
            ImportCertificates(firefox ? profile : home / ".pki" / "nssdb", certs / "trust" / "kzca_cert.pem",
                               certs / "clients" / "client.p12", certs / "clients" / "client.p12.pass");
            origin_ = "https://127.0.0.1:" + std::to_string(port);
            if (firefox)
                SelectFirefoxClientCertificateWithoutAsking(profile);
            else
                SelectClientCertificateWithoutAsking(profile, origin_);
        }
        service_ = std::make_unique<CKZRemoteService>(OwnModule(), ids::kRemoteName, ids::kRemoteDisplayName,
                                                      ids::kRemoteDescription, 0, "kzmsgs");
        // A non-zero result stops the test here, before any browser starts.
        ASSERT_EQ(service_->OnPrepareRun(), 0);
        if (firefox)
            browser_ = std::make_unique<HeadlessFirefox>(profile);
        else
            browser_ = std::make_unique<HeadlessBrowser>(home, profile);
    }
    // The browser goes first, so it has stopped asking before the service stops; service_ is null
    // when SetUp skipped before making it.
    void TearDown() override {
        browser_.reset();
        if (service_) service_->OnPrepareStop();
    }

    // Calls kShownPixel on the page with x, y and the element id; the answer is "none" until the
    // picture has loaded.
    std::string ShownPixel(int x, int y, const std::string& id = "screen") {
        return browser_
            ->Evaluate(std::string(kShownPixel) + "(" + std::to_string(x) + ", " + std::to_string(y) + ", '" + id +
                       "')")
            .toString()
            .toStdString();
    }
    // Polls until the exact string matches, for up to kPageTimeLimit.
    bool WaitUntilShown(int x, int y, const std::string& expected) {
        return test::WaitUntil([&] { return ShownPixel(x, y) == expected; }, kPageTimeLimit);
    }
    // The same for a stream's JPEG frames, whose colours are a little off;
    // between looks, whileWaiting.
    bool WaitUntilShownNear(int x, int y, int width, int height, Rgb colour, const std::string& id = "screen",
                            const std::function<void()>& whileWaiting = {}) {
        return test::WaitUntil(
            [&] {
                if (whileWaiting) whileWaiting();
                std::istringstream shown(ShownPixel(x, y, id));
                // A "none" answer fails to parse and leaves w at 0, so it never matches.
                int w = 0, h = 0, red = -1, green = -1, blue = -1;
                shown >> w >> h >> red >> green >> blue;
                // Each channel may be 8 off: 249 for red 255 passes, 246 fails.
                constexpr int kOff = 8;
                return w == width && h == height && std::abs(red - colour.red) <= kOff &&
                       std::abs(green - colour.green) <= kOff && std::abs(blue - colour.blue) <= kOff;
            },
            kPageTimeLimit);
    }
    std::string Text(const char* id) {
        return browser_->Evaluate(std::string("document.getElementById('") + id + "').textContent")
            .toString()
            .toStdString();
    }
    // The corner window is replaced by one in the new colour, which changes the corner's pixels on
    // the screen.
    void PaintCorner(Rgb colour) {
        scene_.destroy(corner_);
        corner_ = scene_.window(base_, 0, 0, 160, 120, colour);
        scene_.sync();
    }
    // A change far from the corner: one more frame of the stream.
    void Tick() {
        if (ticker_) scene_.destroy(ticker_);
        // Odd ticks are red and even ones green, so every call changes the 20×20 square at the
        // bottom right.
        ticker_ = scene_.window(base_, kScreenWidth - 20, kScreenHeight - 20, 20, 20, (++ticks_ % 2) ? kRed : kGreen);
        scene_.sync();
    }

    TestInstallation installation_;
    kzlib_test::XScene scene_;
    xcb_window_t base_ = 0, corner_ = 0, ticker_ = 0;
    unsigned ticks_ = 0;
    std::string origin_;
    std::unique_ptr<CKZRemoteService> service_;
    std::unique_ptr<PageBrowser> browser_;
};

TEST_P(RemotePage, StreamsTheScreenAndCountsItsFrames) {
    // zoom=0.5 in the fragment makes the frames 320×240.
    browser_->Navigate(origin_ + "/#zoom=0.5");
    EXPECT_TRUE(WaitUntilShownNear(5, 5, 320, 240, kRed)) << ShownPixel(5, 5) << "\n" << Text("problem");
    // Once the red corner shows, the page's frame count is at least one.
    const int first = std::stoi(Text("frames"));
    EXPECT_GE(first, 1);
    // The link shows the stream's address for the chosen zoom.
    EXPECT_EQ(Text("link"), "/stream;zoom0.5;");

    // Each change is a frame; the count and the rate follow.
    const Rgb colours[] = {kGreen, kRed, kGreen, kRed, kGreen};
    for (const Rgb& colour : colours) {
        PaintCorner(colour);
        EXPECT_TRUE(WaitUntilShownNear(5, 5, 320, 240, colour)) << ShownPixel(5, 5) << "\n" << Text("status");
        std::this_thread::sleep_for(300ms);
    }
    // Five changes shown give at least five more frames.
    EXPECT_GE(std::stoi(Text("frames")), first + 5);
    // The status line reports both a frame rate and a frame size.
    EXPECT_NE(Text("status").find("frames/s"), std::string::npos) << Text("status");
    EXPECT_NE(Text("status").find("KiB a frame"), std::string::npos) << Text("status");
    // Nothing was asked of the screenshot.
    EXPECT_EQ(browser_
                  ->Evaluate(R"(performance.getEntriesByType("resource")
            .filter((entry) => new URL(entry.name).pathname.startsWith("/screenshot")).length)")
                  .toInt(),
              0);
}

// A plain image element plays the stream: the picture it shows follows the
// screen, frame after frame.
TEST_P(RemotePage, TheStreamPlaysInAnImageElement) {
    // live=0 keeps the page itself off the stream, so the only stream here is the added element's.
    browser_->Navigate(origin_ + "/#live=0&interval=60");
    browser_->Evaluate(R"((() => {
      const image = new Image();
      image.id = "plain";
      image.src = "/stream;zoom0.5;";
      document.body.append(image);
    })())");
    // A browser may show a part only when the next one begins: changes
    // elsewhere on the screen keep frames coming while the test looks.
    const Rgb colours[] = {kGreen, kRed, kGreen};
    for (const Rgb& colour : colours) {
        PaintCorner(colour);
        // Tick runs before each look, so the element keeps receiving frames while the test waits.
        EXPECT_TRUE(WaitUntilShownNear(5, 5, 320, 240, colour, "plain", [this] { Tick(); }))
            << ShownPixel(5, 5, "plain");
    }
}

TEST_P(RemotePage, FitsThePictureInBothDimensionsAndKeepsItsIntervalWithinBounds) {
    // The fragment asks for an interval below the page's lower bound, which the control then shows
    // as 0.5, and for zoom 2.
    browser_->Navigate(origin_ + "/#live=0&interval=0.001&zoom=2");
    // The picture's natural size is 1280×960, while its box below must fit in the window.
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(2 * kScreenWidth, 2 * kScreenHeight, kRed))) << ShownPixel(5, 5);
    EXPECT_EQ(browser_->Evaluate("document.getElementById('interval').value").toString().toStdString(), "0.5");
    const QJsonArray box = browser_
                               ->Evaluate(R"((() => {
        const box = document.getElementById("screen").getBoundingClientRect();
        return [box.right, box.bottom, innerWidth, innerHeight, box.width / box.height];
      })())")
                               .toArray();
    ASSERT_EQ(box.size(), 5);
    // The picture's box ends inside the window, across and down.
    EXPECT_LE(box[0].toDouble(), box[2].toDouble());
    EXPECT_LE(box[1].toDouble(), box[3].toDouble());
    // Fitting keeps the 4:3 shape: within 0.02 of 1.333.
    EXPECT_NEAR(box[4].toDouble(), double(kScreenWidth) / kScreenHeight, 0.02);
}

TEST_P(RemotePage, ShowsTheScreenAndFollowsIt) {
    // Settings come from the address's fragment; without the stream, the
    // page asks for one picture at a time.
    browser_->Navigate(origin_ + "/#live=0&interval=0.5&zoom=0.5");
    // With live=0 these are single screenshots, compared exactly, unlike stream frames.
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(320, 240, kRed))) << ShownPixel(5, 5) << "\n" << Text("problem");

    PaintCorner(kGreen);
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(320, 240, kGreen))) << ShownPixel(5, 5) << "\n" << Text("problem");

    // A control changes the request.
    browser_->Evaluate("document.getElementById('gray').click()");
    // The gray control changes both the colour and the link, which gains gray1.
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(320, 240, {149, 149, 149}))) << ShownPixel(5, 5);
    EXPECT_EQ(Text("link"), "/screenshot;zoom0.5;gray1;");
    // No problem is shown after the change.
    EXPECT_TRUE(browser_->Evaluate("document.getElementById('problem').hidden").toBool()) << Text("problem");

    // One request at a time, each with its own address whose query names no
    // parameter of the service.
    const QJsonArray requests = browser_
                                    ->Evaluate(R"(performance.getEntriesByType("resource")
            .filter((entry) => new URL(entry.name).pathname.startsWith("/screenshot"))
            .map((entry) => [entry.name, entry.startTime, entry.responseEnd]))")
                                    .toArray();
    // By now at least three screenshot requests have been made.
    ASSERT_GE(requests.size(), 3);
    std::set<QString> addresses;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonArray request = requests[i].toArray();
        // Each address has a t query, and the set checked after the loop shows that all of them
        // differ.
        EXPECT_TRUE(request[0].toString().contains("?t=")) << request[0].toString().toStdString();
        addresses.insert(request[0].toString());
        if (i > 0) {
            // A request starts no earlier than the previous one's response ended: one at a time.
            EXPECT_GE(request[1].toDouble(), requests[i - 1].toArray()[2].toDouble()) << "request " << i;
        }
    }
    EXPECT_EQ(addresses.size(), size_t(requests.size()));
}

TEST_P(RemotePage, SaysSoWhenTheServiceDoesNotAnswerAndRecovers) {
    browser_->Navigate(origin_ + "/#interval=0.5");
    // Without live=0 the page streams, so only a near match is possible.
    ASSERT_TRUE(WaitUntilShownNear(5, 5, kScreenWidth, kScreenHeight, kRed)) << ShownPixel(5, 5);
    const std::string before = ShownPixel(5, 5);

    // Stopping the service cuts off the answer the page is waiting for.
    service_->OnPrepareStop();
    EXPECT_TRUE(browser_->WaitFor("!document.getElementById('problem').hidden", kPageTimeLimit));
    // The problem text must name the cut-off answer.
    EXPECT_NE(Text("problem").find("the connection ended without a whole answer"), std::string::npos)
        << Text("problem");
    // The last picture stays, marked as old.
    EXPECT_EQ(ShownPixel(5, 5), before);
    // The view is marked stale while the old picture stays.
    EXPECT_TRUE(browser_->Evaluate("document.getElementById('view').classList.contains('stale')").toBool());

    // The corner changes while the service is down, so the green seen later proves a picture taken
    // after the restart.
    PaintCorner(kGreen);
    // Restarted with the same settings and port.
    ASSERT_EQ(service_->OnPrepareRun(), 0);
    EXPECT_TRUE(WaitUntilShownNear(5, 5, kScreenWidth, kScreenHeight, kGreen)) << ShownPixel(5, 5);
    // Once pictures come again, the problem is hidden.
    EXPECT_TRUE(browser_->Evaluate("document.getElementById('problem').hidden").toBool()) << Text("problem");
}

// Where the service has no seat for the stream, the page asks for pictures
// instead, and not before the service's Retry-After.
TEST(RemotePageWithoutStream, WaitsAsTheServiceAsksThenAsksForPictures) {
    // Not a fixture test: it needs StreamViewers set to 0, which RemotePage does not set.
    cmlib::res::SetResourceInstance(OwnModule());
    TestInstallation installation;
    kzlib_test::XScene scene;
    scene.window(scene.screen().root, 0, 0, kScreenWidth, kScreenHeight, kRed);
    scene.sync();
    const uint16_t port = FreePort();
    installation.SetNumber("http port", port);
    // With StreamViewers 0 the service has no seat for any stream viewer.
    installation.SetNumber("StreamViewers", 0);
    const fs::path home = installation.Scratch() / "home";
    fs::create_directories(home);
    CKZRemoteService service(OwnModule(), ids::kRemoteName, ids::kRemoteDisplayName, ids::kRemoteDescription, 0,
                             "kzmsgs");
    ASSERT_EQ(service.OnPrepareRun(), 0);
    {
        HeadlessBrowser browser(home, installation.Scratch() / "profile");
        browser.Navigate("http://127.0.0.1:" + std::to_string(port) + "/#interval=0.5");
        // Any picture shown means the page has turned to screenshots.
        EXPECT_TRUE(browser.WaitFor("document.getElementById('screen').naturalWidth > 0", kPageTimeLimit));
        const QJsonArray times = browser
                                     .Evaluate(R"((() => {
            const entries = performance.getEntriesByType("resource");
            const path = (entry) => new URL(entry.name).pathname;
            const stream = entries.find((entry) => path(entry).startsWith("/stream"));
            const picture = entries.find((entry) => path(entry).startsWith("/screenshot"));
            return [stream ? stream.responseEnd : -1, picture ? picture.startTime : -1];
          })())")
                                     .toArray();
        ASSERT_EQ(times.size(), 2);
        // The page must have tried the stream first.
        ASSERT_GE(times[0].toDouble(), 0);
        // Resource times are in milliseconds: the first screenshot starts at least 4.5 s after the
        // stream's answer ended.
        EXPECT_GE(times[1].toDouble() - times[0].toDouble(), 4500);
    }
    // The browser has closed at the end of the block, before the service stops.
    service.OnPrepareStop();
}

// Names only the transport; the suite prefix gives the browser, as in
// Chromium/RemotePage.ShowsTheScreenAndFollowsIt/Https.
std::string TransportName(const testing::TestParamInfo<PageSetup>& info) {
    return info.param.transport == Transport::Http ? "Http" : "Https";
}

// Each browser has its own suite, so each can be run or filtered on its own.
INSTANTIATE_TEST_SUITE_P(Chromium, RemotePage,
                         testing::Values(PageSetup{Browser::Chromium, Transport::Http},
                                         PageSetup{Browser::Chromium, Transport::Https}),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Firefox, RemotePage,
                         testing::Values(PageSetup{Browser::Firefox, Transport::Http},
                                         PageSetup{Browser::Firefox, Transport::Https}),
                         TransportName);

} // namespace

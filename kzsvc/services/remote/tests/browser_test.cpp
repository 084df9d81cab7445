// The service's own page in a headless Chromium, over HTTP and over HTTPS with
// a client certificate: it shows the test's screen, follows it and says so
// when the service does not answer.
#include "kzlib/tests/x_scene.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/remote/remote_service.h"
#include "kzsvc/services/remote/tests/headless_browser.h"
#include "kzsvc/services/remote/tests/remote_test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <set>

namespace {

using namespace kzsvc;
using namespace kzsvc::remote_test;
using namespace std::chrono_literals;
using kzlib_test::Rgb;
namespace fs = std::filesystem;

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr Rgb kBase{40, 40, 40}, kRed{255, 0, 0}, kGreen{0, 255, 0};
constexpr auto kPageTimeLimit = 20s;

// Size of the shown picture and the colour of one of its pixels, as the page
// itself has them: drawn to a canvas and read back.
constexpr const char* kShownPixel = R"(((x, y) => {
  const picture = document.getElementById("screen");
  if (!picture.complete || !picture.naturalWidth) return "none";
  const canvas = document.createElement("canvas");
  canvas.width = picture.naturalWidth;
  canvas.height = picture.naturalHeight;
  const context = canvas.getContext("2d");
  context.drawImage(picture, 0, 0);
  const [red, green, blue] = context.getImageData(x, y, 1, 1).data;
  return [picture.naturalWidth, picture.naturalHeight, red, green, blue].join(" ");
}))";

std::string Shown(int width, int height, Rgb colour) {
    return std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(colour.red) + " " +
           std::to_string(colour.green) + " " + std::to_string(colour.blue);
}

enum class Transport { Http, Https };

void PrintTo(Transport transport, std::ostream* out) { *out << (transport == Transport::Http ? "HTTP" : "HTTPS"); }

class RemotePage : public testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        cmlib::res::SetResourceInstance(OwnModule());
        ASSERT_EQ(scene_.screen().width_in_pixels, kScreenWidth);
        base_ = scene_.window(scene_.screen().root, 0, 0, kScreenWidth, kScreenHeight, kBase);
        corner_ = scene_.window(base_, 0, 0, 160, 120, kRed);
        scene_.sync();

        const uint16_t port = FreePort();
        installation_.SetNumber("http port", port);
        const fs::path home = installation_.Scratch() / "home";
        const fs::path profile = installation_.Scratch() / "profile";
        fs::create_directories(home);
        origin_ = "http://127.0.0.1:" + std::to_string(port);
        if (GetParam() == Transport::Https) {
            installation_.MakeCertificates();
            installation_.SetNumber("SecureConnect", 1);
            const fs::path certs = installation_.CertFolder();
            ImportCertificates(home, certs / "trust" / "kzca_cert.pem", certs / "clients" / "client.p12",
                               certs / "clients" / "client.p12.pass");
            origin_ = "https://127.0.0.1:" + std::to_string(port);
            SelectClientCertificateWithoutAsking(profile, origin_);
        }
        service_ = std::make_unique<CKZRemoteService>(OwnModule(), ids::kRemoteName, ids::kRemoteDisplayName,
                                                      ids::kRemoteDescription, 0, "kzmsgs");
        ASSERT_EQ(service_->OnPrepareRun(), 0);
        browser_ = std::make_unique<HeadlessBrowser>(home, profile);
    }
    void TearDown() override {
        browser_.reset();
        if (service_) service_->OnPrepareStop();
    }

    std::string ShownPixel(int x, int y) {
        return browser_->Evaluate(std::string(kShownPixel) + "(" + std::to_string(x) + ", " + std::to_string(y) + ")")
            .toString()
            .toStdString();
    }
    bool WaitUntilShown(int x, int y, const std::string& expected) {
        return test::WaitUntil([&] { return ShownPixel(x, y) == expected; }, kPageTimeLimit);
    }
    std::string Text(const char* id) {
        return browser_->Evaluate(std::string("document.getElementById('") + id + "').textContent")
            .toString()
            .toStdString();
    }
    void PaintCorner(Rgb colour) {
        scene_.destroy(corner_);
        corner_ = scene_.window(base_, 0, 0, 160, 120, colour);
        scene_.sync();
    }

    TestInstallation installation_;
    kzlib_test::XScene scene_;
    xcb_window_t base_ = 0, corner_ = 0;
    std::string origin_;
    std::unique_ptr<CKZRemoteService> service_;
    std::unique_ptr<HeadlessBrowser> browser_;
};

TEST_P(RemotePage, ShowsTheScreenAndFollowsIt) {
    // Settings come from the address's fragment.
    browser_->Navigate(origin_ + "/#interval=0.5&zoom=0.5");
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(320, 240, kRed))) << ShownPixel(5, 5) << "\n" << Text("problem");

    PaintCorner(kGreen);
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(320, 240, kGreen))) << ShownPixel(5, 5) << "\n" << Text("problem");

    // A control changes the request.
    browser_->Evaluate("document.getElementById('gray').click()");
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(320, 240, {149, 149, 149}))) << ShownPixel(5, 5);
    EXPECT_EQ(Text("link"), "/screenshot;zoom0.5;gray1;");
    EXPECT_TRUE(browser_->Evaluate("document.getElementById('problem').hidden").toBool()) << Text("problem");

    // One request at a time, each with its own address whose query names no
    // parameter of the service.
    const QJsonArray requests = browser_
                                    ->Evaluate(R"(performance.getEntriesByType("resource")
            .filter((entry) => new URL(entry.name).pathname.startsWith("/screenshot"))
            .map((entry) => [entry.name, entry.startTime, entry.responseEnd]))")
                                    .toArray();
    ASSERT_GE(requests.size(), 3);
    std::set<QString> addresses;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonArray request = requests[i].toArray();
        EXPECT_TRUE(request[0].toString().contains("?t=")) << request[0].toString().toStdString();
        addresses.insert(request[0].toString());
        if (i > 0) {
            EXPECT_GE(request[1].toDouble(), requests[i - 1].toArray()[2].toDouble()) << "request " << i;
        }
    }
    EXPECT_EQ(addresses.size(), size_t(requests.size()));
}

TEST_P(RemotePage, SaysSoWhenTheServiceDoesNotAnswerAndRecovers) {
    browser_->Navigate(origin_ + "/#interval=0.5");
    ASSERT_TRUE(WaitUntilShown(5, 5, Shown(kScreenWidth, kScreenHeight, kRed))) << ShownPixel(5, 5);

    service_->OnPrepareStop();
    EXPECT_TRUE(browser_->WaitFor("!document.getElementById('problem').hidden", kPageTimeLimit));
    EXPECT_NE(Text("problem").find("the connection ended without a whole answer"), std::string::npos)
        << Text("problem");
    // The last picture stays, marked as old.
    EXPECT_EQ(ShownPixel(5, 5), Shown(kScreenWidth, kScreenHeight, kRed));
    EXPECT_TRUE(browser_->Evaluate("document.getElementById('view').classList.contains('stale')").toBool());

    PaintCorner(kGreen);
    ASSERT_EQ(service_->OnPrepareRun(), 0);
    EXPECT_TRUE(WaitUntilShown(5, 5, Shown(kScreenWidth, kScreenHeight, kGreen))) << ShownPixel(5, 5);
    EXPECT_TRUE(browser_->Evaluate("document.getElementById('problem').hidden").toBool()) << Text("problem");
}

INSTANTIATE_TEST_SUITE_P(Transports, RemotePage, testing::Values(Transport::Http, Transport::Https),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::Http ? "Http" : "Https";
                         });

} // namespace

// kzsvc running the remote service as people start it, asked by curl.
#include "platform/process.h"
#include "cmlib/env/module_environment.h"
#include "kzlib/tests/x_scene.h"
#include "kzsvc/services/remote/tests/remote_test_support.h"
#include "kzsvc/tests/process_support.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QImage>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

using namespace kzsvc::remote_test;
using namespace kzsvc::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ExitedWithZero(std::optional<int> status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

TEST(RemoteProcess, AnswersCurlAndEndsOnAStopRequest) {
    TestInstallation installation;
    const uint16_t port = FreePort();
    installation.SetNumber("http port", port);
    const std::string kzsvc = (fs::path(platform::ProgramPath()).parent_path() / "kzsvc").string();
    ChildProcess service(kzsvc, {"/d", "/sname", "kzremotesvc"});
    ASSERT_TRUE(WaitUntilServing(port, 10s));

    const fs::path image = installation.Scratch() / "screen.png";
    const fs::path head = installation.Scratch() / "head.txt";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/screenshot;zoom0.5;";
    ASSERT_EQ(RunToEnd("curl", {"-sS", "--fail", "-D", head.string(), "-o", image.string(), url}), 0);
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(image.string()), "PNG"));
    EXPECT_EQ(picture.size(), QSize(512, 384));
    const std::string header = ReadAll(head);
    EXPECT_NE(header.find("Cache-Control: no-cache\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("Server: kzremotesvc\r\n"), std::string::npos) << header;
    EXPECT_EQ(installation.TempFileCount(), 0u);

    EXPECT_EQ(RunToEnd(kzsvc, {"/ds", "/sname", "kzremotesvc"}), 0);
    EXPECT_TRUE(ExitedWithZero(service.WaitExit(10s)));
    const std::string log = ReadAll(installation.LogFolder() / "kzsvc.log");
    size_t at = 0;
    for (const std::string& line : std::vector<std::string>{
             "Preparing kzremotesvc...\n", "socket_manager: listen the port " + std::to_string(port) + " is started\n",
             std::string("Preparing kzremotesvc COMPLETE\n\n"), std::string("Unpreparing kzremotesvc...\n\n"),
             "socket_manager: listen the port " + std::to_string(port) + " is stopped\n",
             std::string("Unpreparing kzremotesvc COMPLETE\n")}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
}

// One screenshot request: its status code and body.
HttpAnswer Screenshot(uint16_t port) { return PlainExchange(port, GetRequest("/screenshot;fmt1;")); }

bool Is(const HttpAnswer& answer, const char* status) { return answer.statusLine.find(status) != std::string::npos; }

// Seconds since a moment, for the figures the test prints.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RemoteProcess, RunsOnWhileItsDisplayIsGoneOrHungAndCapturesWhenItIsBack) {
    TestInstallation installation;
    const uint16_t port = FreePort();
    installation.SetNumber("http port", port);
    auto product = platform::registry::Key::Create(platform::registry::Hive::LocalMachine, cmlib::kProductKey);
    ASSERT_TRUE(product);
    ASSERT_TRUE(product->Set(platform::registry::Value::Number("CaptureTimeout", 1)));
    kzlib_test::PrivateXvfb server("640x480x24", {});
    const std::string kzsvc = (fs::path(platform::ProgramPath()).parent_path() / "kzsvc").string();
    ChildProcess service(kzsvc, {"/d", "/sname", "kzremotesvc"},
                         ChildSetup{{}, {}, {"DISPLAY=" + server.display()}, {}});
    ASSERT_TRUE(WaitUntilServing(port, 10s));
    ASSERT_TRUE(Is(Screenshot(port), " 200 "));
    const fs::path log = installation.LogFolder() / "kzsvc.log";
    const auto logSays = [&](const std::string& text) {
        return WaitUntil([&] { return ReadAll(log).find(text) != std::string::npos; }, 10s);
    };

    // Its icon's helper must have the display before it can lose it.
    ASSERT_TRUE(logSays("kzremotesvc: its icon is shown on the display " + server.display()));

    // The X server ends: the service runs on and says why it has no picture.
    server.stop();
    const HttpAnswer gone = Screenshot(port);
    EXPECT_TRUE(Is(gone, " 503 ")) << gone.statusLine;
    EXPECT_NE(gone.body.find(server.display()), std::string::npos) << gone.body;
    EXPECT_TRUE(logSays("kzremotesvc: the display " + server.display() + " went away"));
    EXPECT_TRUE(service.Running());

    // A new server on the same display: the next request captures it.
    server.restart();
    const auto back = std::chrono::steady_clock::now();
    HttpAnswer picture;
    ASSERT_TRUE(WaitUntil([&] { return Is(picture = Screenshot(port), " 200 "); }, 10s)) << picture.body;
    std::cout << "first picture " << Since(back) << " s after the display's return\n";
    QImage image;
    ASSERT_TRUE(
        image.loadFromData(reinterpret_cast<const uchar*>(picture.body.data()), int(picture.body.size()), "BMP"));
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_TRUE(logSays("kzremotesvc: the display " + server.display() + " is back"));

    // A hung server: each request ends at the time-out with the reason, and frees its thread.
    server.pause();
    for (int i = 0; i < 2; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        const HttpAnswer hung = Screenshot(port);
        const double took = Since(asked);
        std::cout << "503 during a hang after " << took << " s (CaptureTimeout 1 s)\n";
        EXPECT_TRUE(Is(hung, " 503 ")) << hung.statusLine;
        EXPECT_NE(hung.body.find("did not answer"), std::string::npos) << hung.body;
        EXPECT_LT(took, 5.0); // without a deadline it would never come
    }
    server.resume();
    EXPECT_TRUE(WaitUntil([&] { return Is(Screenshot(port), " 200 "); }, 10s));

    // Through all of it the service stayed, and it still ends in order.
    ASSERT_TRUE(service.Running());
    ::kill(service.Pid(), SIGTERM);
    EXPECT_TRUE(ExitedWithZero(service.WaitExit(10s)));
    EXPECT_NE(ReadAll(log).find("Unpreparing kzremotesvc COMPLETE\n"), std::string::npos);
}

} // namespace

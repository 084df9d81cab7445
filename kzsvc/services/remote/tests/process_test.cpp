// kzsvc running the remote service as people start it, asked by curl.
#include "platform/process.h"
#include "kzsvc/services/remote/tests/remote_test_support.h"
#include "kzsvc/tests/process_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QImage>

#include <fstream>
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

} // namespace

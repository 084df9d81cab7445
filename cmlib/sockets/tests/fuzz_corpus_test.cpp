// Replays the fuzz target's kept inputs through the same request path.
#include "cmlib/sockets/fuzz/request_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// RunBothWays aborts the process on a broken rule instead of failing an expectation. The count
// check at the end makes an empty corpus a failure rather than a silent pass.
TEST(SocketsFuzzCorpus, EveryKeptInputIsServedWithinTheRules) {
    sockets_fuzz::RequestHarness harness;
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GLASSPANE_SOCKETS_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        harness.RunBothWays(input.data(), input.size()); // aborts on a broken rule
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}

// Run returns the raw bytes the harness would send. An existing file gives a 200 with its body, a
// parent segment gives 404, and a header without its blank line gives no answer at all.
TEST(SocketsFuzzCorpus, HarnessAnswersLikeTheServer) {
    sockets_fuzz::RequestHarness harness;
    auto run = [&](const std::string& request) {
        return harness.Run(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    };
    const std::string index = run("GET /index.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(index.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << index;
    EXPECT_NE(index.find("\r\n\r\n<html>index</html>"), std::string::npos) << index;
    const std::string refused = run("GET /../secret.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << refused;
    EXPECT_EQ(run("GET / HTTP/1.1\r\n"), "") << "no complete header, no answer";
}

} // namespace

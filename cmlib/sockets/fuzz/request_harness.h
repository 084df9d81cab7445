#pragma once
// One connection's bytes through the whole request path of a listening
// server (event loop: header and body reading, parsing, refusals, keep-alive
// and pipelining; the loop's and the pool's answers) against a scratch
// document root, over loopback. Shared by the fuzz target and the test that
// replays its corpus.
#include "cmlib/sockets/testing/docroot_server.h"
#include "cmlib/sockets/tests/test_support.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sockets_fuzz {

class RequestHarness {
public:
    RequestHarness();
    ~RequestHarness();

    // Sends data as everything a client sent before closing its side;
    // returns the server's answer. Aborts when the answer breaks a rule that
    // holds for any input (see Check).
    std::string Run(const uint8_t* data, size_t size);
    // The same bytes in pieces ending at cuts (offsets, ascending), each sent
    // once the one before has had time to arrive alone.
    std::string RunInPieces(const uint8_t* data, size_t size, const std::vector<size_t>& cuts);
    // Runs data whole and in pieces (cut where its first bytes say) and
    // aborts unless both get the same answers.
    void RunBothWays(const uint8_t* data, size_t size);
    // Runs in pieces whose sending took so long that the server's deadline
    // may have ended them, not compared.
    size_t PiecesTooSlow() const noexcept { return piecesTooSlow_; }

    // The server's header and body deadline.
    static constexpr uint32_t kDeadlineMs = 500;

    // Marker text of a file just outside the document root.
    static constexpr const char* kSecret = "GLASSPANE-SECRET-OUTSIDE-ROOT";

private:
    static void Check(const std::string& answer);

    sockets_test::TempDir dir_;
    cmlib::testing::memory_log log_{0};
    std::unique_ptr<cmlib::testing::docroot_http_manager> server_;
    uint16_t port_ = 0;
    size_t piecesTooSlow_ = 0;
};

} // namespace sockets_fuzz

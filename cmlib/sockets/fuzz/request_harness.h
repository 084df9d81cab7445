#pragma once
// One connection's bytes through the HTTP layer (header read, parse, body,
// dispatch, file answers) against a scratch document root, over a socket
// pair instead of a network connection. Shared by the fuzz target and the
// test that replays its corpus.
#include "cmlib/sockets/testing/docroot_server.h"
#include "cmlib/sockets/tests/test_support.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sockets_fuzz {

class RequestHarness {
public:
    RequestHarness();
    ~RequestHarness();

    // Serves data as everything a client sent before closing its side;
    // returns the server's answer. Aborts when the answer breaks a rule that
    // holds for any input (see Check).
    std::string Run(const uint8_t* data, size_t size);

    // Marker text of a file just outside the document root.
    static constexpr const char* kSecret = "GLASSPANE-SECRET-OUTSIDE-ROOT";

private:
    static void Check(const std::string& answer);

    sockets_test::TempDir dir_;
    std::unique_ptr<cmlib::testing::docroot_http_manager> owner_;
    std::unique_ptr<cmlib::testing::docroot_http_thr> thread_;
    cmlib::testing::memory_log log_{0};
};

} // namespace sockets_fuzz

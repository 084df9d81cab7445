// libFuzzer target: arbitrary client bytes through the HTTP request path of a
// listening server, whole and in pieces.
#include "cmlib/sockets/fuzz/request_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sockets_fuzz::RequestHarness harness;
    harness.RunBothWays(data, size);
    return 0;
}

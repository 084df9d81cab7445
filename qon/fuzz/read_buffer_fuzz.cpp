// libFuzzer target over the binary readers; see read_properties.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qon/fuzz/read_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* broken = qon_fuzz::broken_read_property(data, size)) {
        std::fprintf(stderr, "property broken: %s\n", broken);
        std::abort();
    }
    return 0;
}

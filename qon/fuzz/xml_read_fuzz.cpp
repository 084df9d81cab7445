// libFuzzer target over the XML readers and writers (properties in
// xml_properties.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "qon/fuzz/xml_properties.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One small table, so that documents may declare it and reads don't warn.
    char path[] = "/tmp/qon-xml-fuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        const char table[] = "@\r\nNwindows-1251\r\nC192 1040\r\nC255 1103\r\n";
        (void)!write(fd, table, sizeof table - 1);
        close(fd);
        qon::QONinitEncodingHandler(path);
        unlink(path);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* broken = qon_fuzz::broken_xml_property(data, size)) {
        std::fprintf(stderr, "XML property broken: %s\n", broken);
        std::abort();
    }
    return 0;
}

// The whole-process case: start, capture the screen to the file named on the
// command line, exit.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kzlib/kzlib.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file.bmp\n", argv[0]);
        return 2;
    }
    if (!SaveDIBFromHWNDToFileA(0, argv[1])) {
        std::fprintf(stderr, "capture failed: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

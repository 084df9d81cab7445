// A whole process that reads one document and exits, for measuring a reader
// from start-up to exit. Built once per library (QON_READ_CASES names that
// library's cases), so that each process loads only the library it measures.
// Prints the read call's CPU seconds, the bytes read and how far the read
// raised the peak resident memory (KiB): the in-process figures, taken in a
// fresh process as a program using the library has.
//
//   qon_read_<library> <library> <case> <document>
#include <cstdio>

#include "read_cases.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <library> <case> <document>\n", argv[0]);
        return 2;
    }
    for (const read_case& c : QON_READ_CASES()) {
        if (c.library == argv[1] && c.what == argv[2]) {
            const long base = resident_kib();
            const case_report r = c.read(argv[3], false);
            std::printf("%.9f %zu %ld\n", r.seconds, r.bytes, peak_resident_kib() - base);
            return 0;
        }
    }
    std::fprintf(stderr, "%s: no case %s/%s\n", argv[0], argv[1], argv[2]);
    return 2;
}

#include "image/jpeg_huffman.h"

#include <array>
#include <climits>
#include <cstring>

namespace glasspane::image {

namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kSymbols = 256;

// Code lengths from counts, JPEG's way (its Annex K.2 and K.3): a Huffman
// tree with one extra symbol of count 1, so that no real code is all
// ones, then lengths beyond 16 folded back.
void BuildTable(std::array<long, kSymbols + 1> count, JHUFF_TBL& table) {
    std::array<int, kSymbols + 1> length{}, next{};
    next.fill(-1);
    count[kSymbols] = 1;
    for (;;) {
        // The two least counts; ties to the higher symbol, as the standard does.
        int least = -1, second = -1;
        long leastCount = LONG_MAX, secondCount = LONG_MAX;
        for (int i = 0; i <= kSymbols; ++i) {
            if (count[size_t(i)] == 0) continue;
            if (count[size_t(i)] <= leastCount) {
                second = least;
                secondCount = leastCount;
                least = i;
                leastCount = count[size_t(i)];
            } else if (count[size_t(i)] <= secondCount) {
                second = i;
                secondCount = count[size_t(i)];
            }
        }
        if (second < 0) break;
        count[size_t(least)] += count[size_t(second)];
        count[size_t(second)] = 0;
        // Every symbol under either subtree gets one bit longer.
        int at = least;
        ++length[size_t(at)];
        while (next[size_t(at)] >= 0) {
            at = next[size_t(at)];
            ++length[size_t(at)];
        }
        next[size_t(at)] = second;
        at = second;
        ++length[size_t(at)];
        while (next[size_t(at)] >= 0) {
            at = next[size_t(at)];
            ++length[size_t(at)];
        }
    }
    // Counts per length; a tree of 257 symbols is at most 256 deep.
    std::array<int, kSymbols + 1> perLength{};
    for (int symbol = 0; symbol <= kSymbols; ++symbol)
        if (length[size_t(symbol)] > 0) ++perLength[size_t(length[size_t(symbol)])];
    for (int l = kSymbols; l > kMaxCodeLength; --l)
        while (perLength[size_t(l)] > 0) {
            int shorter = l - 2;
            while (perLength[size_t(shorter)] == 0) --shorter;
            perLength[size_t(l)] -= 2;
            ++perLength[size_t(l - 1)];
            perLength[size_t(shorter + 1)] += 2;
            --perLength[size_t(shorter)];
        }
    // The extra symbol gives up its code, the longest.
    int longest = kMaxCodeLength;
    while (perLength[size_t(longest)] == 0) --longest;
    --perLength[size_t(longest)];

    std::memset(table.bits, 0, sizeof table.bits);
    for (int l = 1; l <= kMaxCodeLength; ++l) table.bits[l] = UINT8(perLength[size_t(l)]);
    // Symbols by their first length, shortest first: the folding above
    // kept that order.
    int p = 0;
    for (int l = 1; l <= kSymbols; ++l)
        for (int symbol = 0; symbol < kSymbols; ++symbol)
            if (length[size_t(symbol)] == l) table.huffval[p++] = UINT8(symbol);
    table.sent_table = FALSE;
}

} // namespace

void CompleteHuffmanTable(const JHUFF_TBL& optimal, bool dc, JHUFF_TBL& complete) {
    // A symbol's count taken back from its code length; the symbols the
    // picture lacked count far less than any it had.
    std::array<long, kSymbols + 1> count{};
    int p = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l)
        for (int i = 0; i < optimal.bits[l]; ++i) count[optimal.huffval[p++]] = 1L << (kMaxCodeLength + 8 - l);
    const auto atLeastOne = [&](int symbol) {
        if (count[size_t(symbol)] == 0) count[size_t(symbol)] = 1;
    };
    if (dc) {
        for (int size = 0; size <= 11; ++size) atLeastOne(size); // 8-bit samples: DC differences up to 11 bits
    } else {
        atLeastOne(0x00); // end of block
        atLeastOne(0xF0); // sixteen zeros
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size) atLeastOne(run << 4 | size);
    }
    BuildTable(count, complete);
}

} // namespace glasspane::image

#pragma once
// Huffman tables made for one picture, extended to serve the next ones.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace glasspane::image {

// A table that has a code for every symbol a baseline table of its kind (DC
// or AC) can meet, codes the symbols `optimal` codes about as short as it
// does, and the others with the longest codes. Codes are at most 16 bits
// and none is all ones, as JPEG requires.
void CompleteHuffmanTable(const JHUFF_TBL& optimal, bool dc, JHUFF_TBL& complete);

} // namespace glasspane::image

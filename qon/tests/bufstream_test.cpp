/*
 * Tests the chunked byte stream and its text wrapper. Writes and reads of many sizes must come
 * back in order, and bookmarks overwrite bytes already written without changing the count.
 * Stealing moves the unread data of one stream into another, and cleanup empties a stream that
 * stays usable afterwards. The textstream tests check that printf stores at most 4095 characters
 * but returns the full length, and that the insertion operators chain. The helpers build input
 * with pattern and empty a stream with drain, which makes one read sized by ncount.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "qon/streams/bufstream.h"
#include "qon/streams/textstream.h"

namespace {

// Data sizes are chosen around the default chunk size so that writes and reads cross chunk
// boundaries.
constexpr unsigned kChunk = qon::bufstream_base::kDefaultChunkSize;

std::vector<char> pattern(std::size_t n) {
    std::vector<char> v(n);
    // Adding i / 251 to i * 7 makes the bytes of different chunks differ, so a chunk returned in
    // the wrong place shows as a mismatch; for example i = 251 gives 1757 + 1 = 1758, whose low
    // byte is 0xDE.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + i / 251);
    return v;
}

std::string drain(qon::bufstream_base& s) {
    // The string is sized by ncount and the read must fill all of it, so every drain also asserts
    // that ncount equals the readable bytes.
    std::string out(s.ncount(), '\0');
    EXPECT_EQ(s.read(out.data(), static_cast<unsigned>(out.size())), out.size());
    return out;
}

TEST(QonBufstream, WritingExactlyOneChunkLinksAnEmptyTail) {
    qon::bufstream s;
    const auto data = pattern(kChunk);
    qon::bufstream::bookMark before;
    // A new stream has no block yet, so its bookmark's block is null.
    s.get_bookmark(before);
    EXPECT_EQ(before.block, nullptr);
    EXPECT_EQ(s.write(data.data(), kChunk), kChunk);
    qon::bufstream::bookMark after;
    s.get_bookmark(after);
    EXPECT_NE(after.block, nullptr);
    EXPECT_EQ(after.offset, 0u); // a fresh second chunk
    EXPECT_EQ(s.ncount(), kChunk);
    // A null source or a zero length writes nothing and returns 0.
    EXPECT_EQ(s.write(nullptr, 5), 0u);
    EXPECT_EQ(s.write(data.data(), 0), 0u);
}

TEST(QonBufstream, ReadsOfAnySizeReturnEverythingInOrderAndFreeConsumedChunks) {
    const auto data = pattern(2 * kChunk + 1234);
    // The steps cover single bytes, sizes just below, at and above one chunk, and more than the
    // whole data, so reads start and end at every kind of boundary.
    for (unsigned step : {1u, 7u, 1000u, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk}) {
        qon::bufstream s;
        // Written in uneven pieces too.
        for (std::size_t at = 0; at < data.size(); at += 5000)
            s.write(data.data() + at, static_cast<unsigned>(std::min<std::size_t>(5000, data.size() - at)));
        ASSERT_EQ(s.ncount(), data.size());
        std::vector<char> back;
        std::vector<char> piece(step);
        while (unsigned n = s.read(piece.data(), step)) back.insert(back.end(), piece.begin(), piece.begin() + n);
        EXPECT_EQ(back, data) << step;
        // Once everything is read the count is zero, and a further read returns 0, which is what
        // ends the loop above.
        EXPECT_EQ(s.ncount(), 0u);
        EXPECT_EQ(s.read(piece.data(), step), 0u);
        // The stream keeps working after being emptied.
        s.write("xyz", 3);
        EXPECT_EQ(drain(s), "xyz");
    }
}

TEST(QonBufstream, ReadIsCutToWhatIsAvailable) {
    qon::bufstream s;
    s.write("hello", 5);
    char buf[16] = {};
    // Asking for 16 bytes with 5 stored returns 5; the zero-filled buffer terminates the text for
    // EXPECT_STREQ.
    EXPECT_EQ(s.read(buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "hello");
    // A null destination reads nothing.
    EXPECT_EQ(s.read(nullptr, 3), 0u);
}

TEST(QonBufstream, BookmarkOverwritesBytesInPlaceAcrossChunks) {
    qon::bufstream s;
    const auto data = pattern(2 * kChunk + 100);
    s.write(data.data(), 10);
    qon::bufstream::bookMark mark;
    // Taken after 10 bytes, the mark points at offset 10 of the first chunk.
    s.get_bookmark(mark);
    s.write(data.data() + 10, static_cast<unsigned>(data.size() - 10));
    const unsigned count = s.ncount();
    EXPECT_EQ(s.write_bmk("ABCD", 4, mark), 4u);
    // write_bmk overwrites and never appends, so the count is unchanged.
    EXPECT_EQ(s.ncount(), count);
    auto expected = data;
    std::memcpy(expected.data() + 10, "ABCD", 4);

    // A mark near the end of the first chunk continues into the next one.
    qon::bufstream::bookMark nearEnd{mark.block, kChunk - 2};
    EXPECT_EQ(s.write_bmk("wxyz", 4, nearEnd), 4u);
    std::memcpy(expected.data() + kChunk - 2, "wxyz", 4);
    std::string all = drain(s);
    EXPECT_EQ(std::vector<char>(all.begin(), all.end()), expected);
}

TEST(QonBufstream, BookmarkWritesStopAtTheEndOfTheWrittenData) {
    qon::bufstream s;
    s.write("0123456789", 10);
    qon::bufstream::bookMark mark;
    s.get_bookmark(mark);
    mark.offset = 6;
    // From offset 6 only bytes 6 to 9 exist, so 4 of the 8 bytes are written and nothing is added.
    EXPECT_EQ(s.write_bmk("abcdefgh", 8, mark), 4u);
    EXPECT_EQ(drain(s), "012345abcd");
    qon::bufstream::bookMark none;
    // A default-constructed bookmark writes nothing.
    EXPECT_EQ(s.write_bmk("x", 1, none), 0u);
    qon::bufstream::bookMark past{mark.block, kChunk};
    // An offset equal to the chunk size is past the 10 written bytes, so nothing is written.
    EXPECT_EQ(s.write_bmk("x", 1, past), 0u);
}

TEST(QonBufstream, StealFromTakesEverythingAndLeavesTheSourceEmpty) {
    // With 100-byte chunks the source's 1000 bytes span many chunks, and reading 10 first leaves
    // its head chunk partly consumed.
    qon::bufstream source(100), target;
    const auto data = pattern(1000);
    source.write(data.data(), 1000);
    char skip[10];
    source.read(skip, 10);
    target.write("old", 3);
    target.steal_from(source);
    EXPECT_EQ(source.ncount(), 0u);
    EXPECT_EQ(source.read(skip, 10), 0u);
    std::string got = drain(target);
    // The result lacks "old": the target's own bytes are replaced, not kept ahead of the stolen
    // ones.
    EXPECT_EQ(got, std::string(data.begin() + 10, data.end()));
    source.write("again", 5); // the emptied source is usable
    EXPECT_EQ(drain(source), "again");
}

TEST(QonBufstream, CleanupEmptiesTheStream) {
    // With 16-byte chunks the 37-byte text spreads over three chunks.
    qon::bufstream s(16);
    s.write("a long text over several small chunks", 37);
    s.cleanup();
    EXPECT_EQ(s.ncount(), 0u);
    s.write("ok", 2);
    EXPECT_EQ(drain(s), "ok");
}

TEST(QonTextstream, PrintfCutsAt4095CharactersAndReportsTheFullLength) {
    qon::textstream s;
    std::string big(5000, 'x');
    // The return value is the length the format would produce, 5000, while only 4095 characters
    // are stored.
    EXPECT_EQ(s.printf("%s", big.c_str()), 5000);
    EXPECT_EQ(s.ncount(), 4095u);
    EXPECT_EQ(drain(s), big.substr(0, 4095));
    // After the drain the stream starts empty, and "42-a" is 4 characters.
    EXPECT_EQ(s.printf("%d-%s", 42, "a"), 4);
    EXPECT_EQ(drain(s), "42-a");
}

TEST(QonTextstream, OperatorsChain) {
    qon::textstream s;
    // A null const char* adds nothing, and 4294967295UL is printed as unsigned.
    s << -5L << " " << 4294967295UL << static_cast<const char*>(nullptr) << "!";
    EXPECT_EQ(drain(s), "-5 4294967295!");
}

} // namespace

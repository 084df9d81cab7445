/*
 * Runs one shared write, seek, read and stat scenario against a memory stream and a file stream
 * created in a fresh temporary folder. It then checks reference counting and read-only file
 * opening. Streams are held in stream_ptr for the length of each scope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qon/streams/system_stream.h"
#include "test_support.h"

namespace {

// Pairs a label for failure messages with a factory that receives the test's folder. The memory
// factory ignores the folder.
struct stream_kind {
    const char* name;
    std::function<qon::IStream*(const qon_test::temp_dir&)> make;
};

const stream_kind kKinds[] = {
    {"memory", [](const qon_test::temp_dir&) { return qon::CreateMemoryStream(); }},
    {"file",
     [](const qon_test::temp_dir& dir) {
         return qon::CreateFileStream(dir.file("stream.bin").c_str(), qon::file_stream_mode::create);
     }},
};

TEST(QonSystemStream, WriteSeekReadAndStatisticsBehaveAlikeForEveryKind) {
    for (const auto& kind : kKinds) {
        qon_test::temp_dir dir;
        qon::stream_ptr s(kind.make(dir));
        ASSERT_TRUE(s) << kind.name;
        // Starts at 99 so the check proves that Write stored the count.
        unsigned long done = 99;
        ASSERT_TRUE(s->Write("hello world", 11, &done));
        EXPECT_EQ(done, 11u);
        std::uint64_t pos = 0;
        // Seeking -5 from the end of an 11-byte stream lands on 6, the start of "world".
        ASSERT_TRUE(s->Seek(-5, qon::seek_origin::end, &pos));
        EXPECT_EQ(pos, 6u);
        char buf[16] = {};
        ASSERT_TRUE(s->Read(buf, sizeof buf, &done));
        EXPECT_EQ(done, 5u) << kind.name;
        EXPECT_EQ(std::string(buf, done), "world");
        ASSERT_TRUE(s->Read(buf, sizeof buf, &done));
        EXPECT_EQ(done, 0u); // at the end

        // Writing after a seek past the end fills the gap with zero bytes.
        ASSERT_TRUE(s->Seek(2, qon::seek_origin::current, &pos));
        // The seek moved from 11 to 13, so this byte makes the size 14, with zero bytes at
        // positions 11 and 12.
        ASSERT_TRUE(s->Write("!", 1, &done));
        qon::stream_statistics st;
        ASSERT_TRUE(s->Stat(&st));
        EXPECT_EQ(st.size, 14u) << kind.name;
        ASSERT_TRUE(s->Seek(0, qon::seek_origin::begin, nullptr));
        ASSERT_TRUE(s->Read(buf, sizeof buf, &done));
        EXPECT_EQ(std::string(buf, done), std::string("hello world\0\0!", 14));

        // A negative absolute position fails, and the next check shows the position stays at 14.
        EXPECT_FALSE(s->Seek(-1, qon::seek_origin::begin, &pos)); // before the start
        ASSERT_TRUE(s->Seek(0, qon::seek_origin::current, &pos));
        EXPECT_EQ(pos, 14u);
        // Stat rejects a null output pointer.
        EXPECT_FALSE(s->Stat(nullptr));
    }
}

TEST(QonSystemStream, ReferencesKeepTheStreamAlive) {
    qon::IStream* raw = qon::CreateMemoryStream();
    {
        qon::stream_ptr a(raw);
        qon::stream_ptr b = a; // a second reference
        // Two stream_ptr holders exist at this point, so AddRef reports 3 and the matching Release
        // returns the count to 2.
        EXPECT_EQ(raw->AddRef(), 3u);
        EXPECT_EQ(raw->Release(), 2u);
    }
    // Both references gone: the stream is destroyed (the sanitizer build
    // reports a leak otherwise).
}

// Read mode fails for a missing file, and a null path fails even in create mode. A file opened for
// reading refuses writes.
TEST(QonSystemStream, FileStreamOpensOnlyWhatExistsForReading) {
    qon_test::temp_dir dir;
    EXPECT_EQ(qon::CreateFileStream(dir.file("missing").c_str(), qon::file_stream_mode::read), nullptr);
    EXPECT_EQ(qon::CreateFileStream(nullptr, qon::file_stream_mode::create), nullptr);
    qon_test::write_bytes(dir.file("present"), "abc");
    qon::stream_ptr s(qon::CreateFileStream(dir.file("present").c_str(), qon::file_stream_mode::read));
    ASSERT_TRUE(s);
    unsigned long done = 0;
    EXPECT_FALSE(s->Write("x", 1, &done)); // read-only
    char buf[4] = {};
    EXPECT_TRUE(s->Read(buf, 3, &done));
    EXPECT_STREQ(buf, "abc");
}

} // namespace

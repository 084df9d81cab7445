/*
 * Tests the binary QON format from end to end: the writers must agree byte for byte, and the
 * readers must rebuild the same tree. kWriters and kReaders hold every write and read path as
 * lambdas that share one temp_dir, so the tests simply loop over them. describe() turns a tree
 * into a string for comparison, and qon_document() builds the expected bytes from a list of field
 * strings. Further tests fix the exact error messages and what a failed read leaves behind. Others
 * cover merge versus clear, the newNode factory hook, and trees a million levels deep.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qon/qon.h"
#include "test_support.h"

using qon::QonNode;
using qon_test::describe;
using qon_test::qon_document;

namespace {

// Writes through QONwriteBuffer into a block allocated by qon_test::malloc_block. It then checks
// that the byte just past the reported size is a zero, so size does not count the terminator. The
// block is freed here, and the caller keeps only the returned copy.
std::string to_buffer(const QonNode& root, const char* encoding = nullptr) {
    void* data = nullptr;
    unsigned size = 0;
    qon::QONwriteBuffer(data, size, root, qon_test::malloc_block, encoding);
    std::string out(static_cast<char*>(data), size);
    EXPECT_EQ(static_cast<char*>(data)[size], '\0');
    std::free(data);
    return out;
}

// clear defaults to true, like the readers in kReaders, so a test that wants merging must pass
// false explicitly.
void from_buffer(std::string doc, QonNode& root, qon::qon_string* encoding = nullptr, bool clear = true) {
    qon::QONreadBuffer(doc.data(), static_cast<unsigned>(doc.size()), root, encoding, clear);
}

// Turns a qon_error into its message, or returns "no error" when f finishes. Any other exception
// type propagates, which is why the std::bad_alloc case below uses EXPECT_THROW.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const qon::qon_error& e) {
        return e.what();
    }
    return "no error";
}

// Every way of writing a document, each returning the bytes written.
struct writer_case {
    const char* name;
    // Receives the tree, the encoding (nullptr for the default) and the shared temp_dir used by
    // file-based writers, and returns the bytes produced.
    std::function<std::string(const QonNode&, const char*, const qon_test::temp_dir&)> write;
};

const writer_case kWriters[] = {
    {"FILE*",
     [](const QonNode& root, const char* enc, const qon_test::temp_dir& dir) {
         const std::string path = dir.file("w.qon");
         std::FILE* f = std::fopen(path.c_str(), "wb");
         qon::QONwriteFile(f, root, enc);
         std::fclose(f);
         // The file is read back only after fclose, so everything buffered has been written out.
         return qon_test::read_bytes(path);
     }},
    {"file name",
     [](const QonNode& root, const char* enc, const qon_test::temp_dir& dir) {
         const std::string path = dir.file("n.qon");
         qon::QONwriteFile(path.c_str(), root, enc);
         return qon_test::read_bytes(path);
     }},
    {"memory IStream",
     [](const QonNode& root, const char* enc, const qon_test::temp_dir&) {
         qon::stream_ptr s(qon::CreateMemoryStream());
         qon::QONwriteStream(s.get(), root, enc);
         qon::stream_statistics st;
         // Stat gives the stream's full size; the position is then set back to the start so that
         // Read returns the whole document.
         s->Stat(&st);
         std::string out(st.size, '\0');
         s->Seek(0, qon::seek_origin::begin, nullptr);
         unsigned long done = 0;
         s->Read(out.data(), static_cast<unsigned long>(out.size()), &done);
         return out;
     }},
    {"file IStream",
     [](const QonNode& root, const char* enc, const qon_test::temp_dir& dir) {
         const std::string path = dir.file("s.qon");
         {
             qon::stream_ptr s(qon::CreateFileStream(path.c_str(), qon::file_stream_mode::create));
             qon::QONwriteStream(s.get(), root, enc);
         }
         return qon_test::read_bytes(path);
     }},
    {"bufstream",
     [](const QonNode& root, const char* enc, const qon_test::temp_dir&) {
         qon::bufstream s;
         // These 16 bytes must not appear in the result, because the whole readable content is
         // compared with the document alone. QONwriteStream on a bufstream therefore has to drop
         // what the stream already held.
         s.write("previous content", 16);
         qon::QONwriteStream(s, root, enc);
         std::string out(s.ncount(), '\0');
         s.read(out.data(), static_cast<unsigned>(out.size()));
         return out;
     }},
    {"buffer", [](const QonNode& root, const char* enc, const qon_test::temp_dir&) { return to_buffer(root, enc); }},
};

// Every way of reading a document given as bytes.
struct reader_case {
    const char* name;
    std::function<void(const std::string&, QonNode&, qon::qon_string*, const qon_test::temp_dir&)> read;
};

const reader_case kReaders[] = {
    {"FILE*",
     [](const std::string& doc, QonNode& root, qon::qon_string* enc, const qon_test::temp_dir& dir) {
         const std::string path = dir.file("r.qon");
         qon_test::write_bytes(path, doc);
         std::FILE* f = std::fopen(path.c_str(), "rb");
         // Every reader here passes clear = true, so a stale root must come back with only the
         // document's content.
         qon::QONreadFile(f, root, enc, true);
         std::fclose(f);
     }},
    {"file name",
     [](const std::string& doc, QonNode& root, qon::qon_string* enc, const qon_test::temp_dir& dir) {
         const std::string path = dir.file("rn.qon");
         qon_test::write_bytes(path, doc);
         qon::QONreadFile(path.c_str(), root, enc, true);
     }},
    {"buffer", [](const std::string& doc, QonNode& root, qon::qon_string* enc,
                  const qon_test::temp_dir&) { from_buffer(doc, root, enc); }},
    {"memory IStream",
     [](const std::string& doc, QonNode& root, qon::qon_string* enc, const qon_test::temp_dir&) {
         qon::stream_ptr s(qon::CreateMemoryStream());
         unsigned long done;
         s->Write(doc.data(), static_cast<unsigned long>(doc.size()), &done);
         s->Seek(0, qon::seek_origin::begin, nullptr);
         qon::QONreadStream(s.get(), root, enc, true);
     }},
    {"file IStream",
     [](const std::string& doc, QonNode& root, qon::qon_string* enc, const qon_test::temp_dir& dir) {
         const std::string path = dir.file("rs.qon");
         qon_test::write_bytes(path, doc);
         qon::stream_ptr s(qon::CreateFileStream(path.c_str(), qon::file_stream_mode::read));
         qon::QONreadStream(s.get(), root, enc, true);
     }},
    {"bufstream",
     [](const std::string& doc, QonNode& root, qon::qon_string* enc, const qon_test::temp_dir&) {
         qon::bufstream s(1000); // fields straddle chunk borders
         s.write(doc.data(), static_cast<unsigned>(doc.size()));
         qon::QONreadStream(s, root, enc, true);
         // The reader must consume the whole document and leave nothing unread in the bufstream.
         EXPECT_EQ(s.ncount(), 0u);
     }},
};

TEST(QonBinary, MinimalDocumentIsExactlyTheHeaderEncodingAndAnEmptyRecord) {
    QonNode root;
    qon_test::temp_dir dir;
    // Each node is stored as name, attribute count, attribute name/value pairs, text and child
    // count. Here the default root gives an empty name, 0, an empty text and 0, after the encoding
    // windows-1251 used when none is given.
    const std::string expected = qon_document({"windows-1251", "", "0", "", "0"});
    for (const auto& w : kWriters) EXPECT_EQ(w.write(root, nullptr, dir), expected) << w.name;
}

TEST(QonBinary, ExampleDocumentBytes) {
    QonNode root("config");
    root.setAttr("version", "2");
    root.addChildNode("item")->text("x");
    qon_test::temp_dir dir;
    const std::string expected =
        qon_document({"windows-1251", "config", "1", "version", "2", "", "1", "item", "0", "x", "0"});
    for (const auto& w : kWriters) EXPECT_EQ(w.write(root, nullptr, dir), expected) << w.name;
    // The encoding's text starts at byte 34 and is followed by a zero byte, which the six-byte
    // comparison including '\0' checks.
    EXPECT_EQ(to_buffer(root, "utf-8").substr(34, 6), std::string("utf-8\0", 6));
}

TEST(QonBinary, RandomTreesRoundTripThroughEveryWriterAndReader) {
    qon_test::temp_dir dir;
    // Seeds 1 to 6 each build a tree of 1 to 300 nodes with a random encoding name. to_buffer's
    // output serves as the reference that every writer must match.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        QonNode root;
        qon_test::random_tree(rng, root, 1 + int(rng() % 300));
        const std::string encoding = qon_test::random_field(rng, qon_test::field_use::name, false);
        const std::string expected = describe(root);
        const std::string reference = to_buffer(root, encoding.c_str());
        for (const auto& w : kWriters)
            EXPECT_EQ(w.write(root, encoding.c_str(), dir), reference) << w.name << " seed " << seed;
        EXPECT_EQ(describe(root), expected) << "writers must not change the tree";
        for (const auto& r : kReaders) {
            // A stale name, attribute and child prove that clear = true discards existing content
            // instead of merging with it.
            QonNode back("stale");
            back.setAttr("stale", "1");
            back.addChildNode("stale child");
            qon::qon_string gotEncoding;
            r.read(reference, back, &gotEncoding, dir);
            EXPECT_EQ(describe(back), expected) << r.name << " seed " << seed;
            // Each reader must also report the encoding stored in the document.
            EXPECT_EQ(gotEncoding, encoding.c_str()) << r.name;
        }
    }
}

TEST(QonBinary, EveryNonZeroByteValueAndLongFieldsSurvive) {
    std::string all;
    // Byte 0 is left out because names, values and texts pass through the API as C strings.
    for (int b = 1; b <= 255; ++b) all.push_back(static_cast<char>(b));
    // The root's long text enlarges the file reader's buffer before the
    // child's long name arrives.
    const std::string longText(70000, '\xfe');
    QonNode root(all.c_str());
    root.setAttr(all.c_str(), all.c_str());
    root.text(longText.c_str());
    root.addChildNode(longText.c_str())->setAttr("v", longText.c_str());
    qon_test::temp_dir dir;
    // The same 255-byte string also serves as the encoding name, so the encoding field goes
    // through the same readers as the other fields.
    const std::string doc = to_buffer(root, all.c_str());
    for (const auto& r : kReaders) {
        QonNode back;
        qon::qon_string enc;
        r.read(doc, back, &enc, dir);
        EXPECT_EQ(describe(back), describe(root)) << r.name;
        EXPECT_EQ(enc, all.c_str());
    }
}

// With clear = false, the root takes the document's name and appends the new children after the
// existing ones. Attributes are matched without regard to case: "A" keeps its own spelling but
// takes the value 2 from "a".
TEST(QonBinary, ReadingWithoutClearMergesIntoTheRoot) {
    QonNode source("root");
    source.setAttr("a", "2");
    source.addChildNode("new");
    const std::string doc = to_buffer(source);

    QonNode target("old name");
    target.setAttr("A", "1");
    target.addChildNode("old");
    from_buffer(doc, target, nullptr, false);
    ASSERT_EQ(target.attrCount(), 1u);
    EXPECT_STREQ(target.getAttrName(0, nullptr), "A");
    EXPECT_STREQ(target.getAttrByPos(0, nullptr), "2");
    ASSERT_EQ(target.nodeCount(), 2u);
    EXPECT_STREQ(target.getChildNode(0)->name(), "old");
    EXPECT_STREQ(target.getChildNode(1)->name(), "new");
    EXPECT_STREQ(target.name(), "root");
}

TEST(QonBinary, RepeatedAttributeKeepsTheLastValue) {
    QonNode root;
    // Here "x" and "X" count as the same attribute. The first spelling stays, and the last value,
    // 3, wins, leaving two attributes, x and y.
    from_buffer(qon_document({"e", "r", "3", "x", "1", "y", "2", "X", "3", "", "0"}), root);
    ASSERT_EQ(root.attrCount(), 2u);
    EXPECT_STREQ(root.getAttrName(0, nullptr), "x");
    EXPECT_STREQ(root.getAttr("x", nullptr), "3");
}

TEST(QonBinary, TruncatedFileKeepsTheNodesCompletedSoFar) {
    // The root promises 2 children. The first is complete, with attribute k = v and text "done".
    // The second has its name and 0 attributes, but its text runs past the end.
    std::string doc = qon_document({"e", "root", "0", "", "2", "first", "1", "k", "v", "done", "0", "second", "0"});
    doc += "half a te"; // the second child's text never ends
    qon_test::temp_dir dir;
    const std::string path = dir.file("cut.qon");
    qon_test::write_bytes(path, doc);
    // Both the file-name path and the FILE* path must fail with the same message and keep both
    // children already attached. A reader therefore attaches a node to the tree before its fields
    // are complete.
    for (bool byName : {false, true}) {
        QonNode root;
        std::string error = error_of([&] {
            if (byName) {
                qon::QONreadFile(path.c_str(), root, nullptr, true);
            } else {
                std::FILE* f = std::fopen(path.c_str(), "rb");
                try {
                    qon::QONreadFile(f, root, nullptr, true);
                } catch (...) {
                    std::fclose(f);
                    throw;
                }
                std::fclose(f);
            }
        });
        EXPECT_EQ(error, "QONreadFile() -- Unrecognized QON format: unexpected end of data.");
        ASSERT_EQ(root.nodeCount(), 2u);
        EXPECT_STREQ(root.getChildNode(0)->getAttr("k", nullptr), "v");
        EXPECT_STREQ(root.getChildNode(0)->text(), "done");
        EXPECT_STREQ(root.getChildNode(1)->name(), "second");
    }
    QonNode fromMemory;
    EXPECT_EQ(error_of([&] { from_buffer(doc, fromMemory); }),
              "QONreadBuffer() -- Unrecognized QON format: unexpected end of data.");
    EXPECT_EQ(fromMemory.nodeCount(), 2u);
}

TEST(QonBinary, FileReaderBoundsNamesByItsBuffer) {
    qon_test::temp_dir dir;
    const std::string path = dir.file("f.qon");
    auto readFile = [&](const std::string& doc, QonNode& root) {
        qon_test::write_bytes(path, doc);
        return error_of([&] { qon::QONreadFile(path.c_str(), root, nullptr, true); });
    };
    // The file reader accepts a name of 16383 bytes but rejects 16384 with "bad field length". A
    // 50000-byte field in another position is accepted.
    const std::string longest(16383, 'n'), tooLong(16384, 'n'), text(50000, 't');
    QonNode root;
    EXPECT_EQ(readFile(qon_document({"e", longest, "0", "", "0"}), root), "no error");
    EXPECT_EQ(root.name(), longest);
    EXPECT_EQ(readFile(qon_document({"e", tooLong, "0", "", "0"}), root),
              "QONreadFile() -- Unrecognized QON format: bad field length.");
    // Here the 50000-byte field is the value of attribute k and is read without complaint. The
    // document then has text "0" and no child count, so the error is the missing data, not the
    // long field.
    EXPECT_EQ(readFile(qon_document({"e", "r", "1", "k", text, "0"}), root),
              "QONreadFile() -- Unrecognized QON format: unexpected end of data.");
    // A long text grows the buffer for the rest of the read, so a long name
    // after it fits.
    EXPECT_EQ(readFile(qon_document({"e", "r", "0", text, "1", tooLong, "0", "", "0"}), root), "no error");
    EXPECT_EQ(root.text(), text);
    EXPECT_EQ(root.getChildNode(0)->name(), tooLong);
    // Memory has no limit.
    QonNode mem;
    // A name of 32768 bytes is read from memory without error.
    from_buffer(qon_document({"e", tooLong + tooLong, "0", "", "0"}), mem);
    EXPECT_EQ(std::string(mem.name()).size(), 2 * tooLong.size());
}

TEST(QonBinary, ErrorsNameTheirPlaceAndCause) {
    qon_test::temp_dir dir;
    std::string good = qon_document({"e", "r", "0", "", "0"});
    std::string badHeader = good;
    // Changing one byte inside the fixed header must be rejected before any field is read.
    badHeader[3] = '3';
    const std::string badPath = dir.file("bad.qon");
    qon_test::write_bytes(badPath, badHeader);
    const std::string missing = dir.file("missing.qon");
    const std::string unwritable = dir.file("no/such/folder/x.qon");
    QonNode root;
    struct {
        const char* what;
        std::function<void()> run;
        std::string expected;
    } cases[] = {
        {"size 0", [&] { qon::QONreadBuffer(good.data(), 0, root); },
         "readQONbuffer() -- Invalid arguments - NULL pointer"},
        {"no block", [&] { qon::QONreadBuffer(nullptr, 10, root); },
         "readQONbuffer() -- Invalid arguments - NULL pointer"},
        {"altered header", [&] { from_buffer(badHeader, root); },
         "readQONbuffer() -- Unrecognized QON format: bad data header."},
        {"short block", [&] { from_buffer(good.substr(0, 33), root); },
         "readQONbuffer() -- Unrecognized QON format: bad data header."},
        {"file header", [&] { qon::QONreadFile(badPath.c_str(), root); },
         "QONreadFile() -- Unrecognized QON format: bad data header."},
        {"missing file", [&] { qon::QONreadFile(missing.c_str(), root); },
         "QONreadFile() -- Cannot open file " + missing},
        {"uncreatable file", [&] { qon::QONwriteFile(unwritable.c_str(), root); },
         "QONwriteFile() -- Cannot create file " + unwritable},
        {"full device",
         [&] {
             // On Linux, /dev/full fails every write with ENOSPC. With buffering turned off, the
             // failure reaches QONwriteFile itself rather than waiting until fclose.
             std::FILE* f = std::fopen("/dev/full", "wb");
             std::setvbuf(f, nullptr, _IONBF, 0);
             try {
                 qon::QONwriteFile(f, root);
             } catch (...) {
                 std::fclose(f);
                 throw;
             }
             std::fclose(f);
         },
         "QONwriteFile -- Output error"},
        {"absurd child count",
         [&] {
             // Attribute and child counts far beyond what the remaining bytes can hold, and a
             // negative child count, must all end as "unexpected end of data".
             from_buffer(qon_document({"e", "r", "0", "", "4000000000"}), root);
         },
         "QONreadBuffer() -- Unrecognized QON format: unexpected end of data."},
        {"absurd attribute count",
         [&] {
             from_buffer(qon_document({"e", "r", "4000000000", "a", "b"}), root);
         },
         "QONreadBuffer() -- Unrecognized QON format: unexpected end of data."},
        {"negative child count",
         [&] {
             from_buffer(qon_document({"e", "r", "0", "", "-1"}), root);
         },
         "QONreadBuffer() -- Unrecognized QON format: unexpected end of data."},
    };
    for (const auto& c : cases) {
        // Every case starts from a root that has a name and an attribute, so each case faces the
        // same non-empty tree.
        root.name("before");
        root.setAttr("x", "1");
        EXPECT_EQ(error_of(c.run), c.expected) << c.what;
    }
    // clear acts before anything is checked.
    root.setAttr("x", "1");
    root.addChildNode("c");
    EXPECT_NE(error_of([&] { from_buffer(badHeader, root); }), "no error");
    EXPECT_EQ(root.attrCount(), 0u);
    EXPECT_EQ(root.nodeCount(), 0u);
    EXPECT_STREQ(root.name(), "");

    // The file reader must reject the same absurd child count in the same way as the memory
    // reader.
    qon_test::write_bytes(badPath, qon_document({"e", "r", "0", "", "4000000000"}));
    EXPECT_EQ(error_of([&] { qon::QONreadFile(badPath.c_str(), root); }),
              "QONreadFile() -- Unrecognized QON format: unexpected end of data.");
}

// Two documents sit back to back in one file. Each QONreadFile call on the FILE* must take exactly
// one document, and the stream must be at EOF afterwards, so the reader never consumes bytes past
// its own document.
TEST(QonBinary, FileReaderStopsAtTheEndOfTheDocument) {
    qon_test::temp_dir dir;
    const std::string path = dir.file("two.qon");
    const std::string first = qon_document({"e", "first", "0", "", "0"});
    const std::string second = qon_document({"e", "second", "0", "", "0"});
    qon_test::write_bytes(path, first + second);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    QonNode a, b;
    qon::QONreadFile(f, a);
    qon::QONreadFile(f, b);
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
    EXPECT_STREQ(a.name(), "first");
    EXPECT_STREQ(b.name(), "second");
}

// Points a standard descriptor at a file for the duration of the scope.
class redirected_descriptor {
public:
    // Keeps a duplicate of fd, opens path with the given flags and mode 0600, and puts it in fd's
    // place with dup2. The destructor puts the saved duplicate back.
    redirected_descriptor(int fd, const std::string& path, int flags) : fd_(fd), saved_(::dup(fd)) {
        const int file = ::open(path.c_str(), flags, 0600);
        ::dup2(file, fd_);
        ::close(file);
    }
    ~redirected_descriptor() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_;
    int saved_;
};

// A null FILE* means stdout for writing and stdin for reading.
TEST(QonBinary, FileOfNoneMeansStandardOutputAndInput) {
    QonNode root("std");
    root.addChildNode("c")->setAttr("k", "v");
    const std::string expected = to_buffer(root);
    qon_test::temp_dir dir;
    const std::string path = dir.file("std.qon");
    {
        // stdout is flushed before and after the redirection so that buffered output lands in the
        // file meant for it.
        std::fflush(stdout);
        redirected_descriptor out(1, path, O_WRONLY | O_CREAT | O_TRUNC);
        qon::QONwriteFile(static_cast<std::FILE*>(nullptr), root);
        std::fflush(stdout);
    }
    EXPECT_EQ(qon_test::read_bytes(path), expected);
    {
        redirected_descriptor in(0, path, O_RDONLY);
        // clearerr resets any earlier EOF or error state on stdin before it reads the redirected
        // file.
        std::clearerr(stdin);
        QonNode back;
        qon::QONreadFile(static_cast<std::FILE*>(nullptr), back);
        EXPECT_EQ(describe(back), describe(root));
    }
}

TEST(QonBinary, StreamReaderStartsAtTheStreamsPosition) {
    const std::string doc = qon_document({"e", "r", "1", "k", "v", "", "0"});
    qon::stream_ptr s(qon::CreateMemoryStream());
    unsigned long done;
    s->Write("garbage!", 8, &done);
    s->Write(doc.data(), static_cast<unsigned long>(doc.size()), &done);
    // The reader starts at the stream's current position, just past the 8 garbage bytes, and not
    // at the start of the stream.
    s->Seek(8, qon::seek_origin::begin, nullptr);
    QonNode root;
    qon::QONreadStream(s.get(), root);
    EXPECT_STREQ(root.name(), "r");
    EXPECT_STREQ(root.getAttr("k", nullptr), "v");

    // No stream, or an empty one, does nothing at all, not even clearing.
    qon::stream_ptr empty(qon::CreateMemoryStream());
    qon::QONreadStream(empty.get(), root, nullptr, true);
    qon::QONreadStream(static_cast<qon::IStream*>(nullptr), root, nullptr, true);
    EXPECT_STREQ(root.name(), "r");
}

TEST(QonBinary, StreamReaderDropsItsReferenceAlsoOnError) {
    // The stream starts with the creator's single reference.
    qon::IStream* s = qon::CreateMemoryStream();
    unsigned long done;
    s->Write("not a document at all, but long enough for a header", 51, &done);
    s->Seek(0, qon::seek_origin::begin, nullptr);
    QonNode root;
    // After the failed read, the count must be back to that single reference. AddRef then returns
    // 2, and two Release calls bring it to 0.
    EXPECT_THROW(qon::QONreadStream(s, root), qon::qon_error);
    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
}

struct tagged_node : QonNode {
    using QonNode::QonNode;
    // Shared by all tagged_node instances; the tests reset it before counting.
    static inline int made = 0;

protected:
    // Counts each child created through this hook and makes it a tagged_node too, so the hook
    // applies again at every deeper level.
    QonNode* newNode(const char* name, QonNode* parent) const override {
        ++made;
        return new tagged_node(name, parent);
    }
};

// The readers and QONcopy create every child through newNode on its parent. The read creates a, b
// and c (3 nodes), and the copy creates three more (6 in total). After the copy, the target no
// longer has the parent p it was given before.
TEST(QonBinary, ReadersAndCopyCreateChildrenThroughTheRootsNewNode) {
    QonNode source("s");
    source.addChildNode("a")->addChildNode("b");
    source.addChildNode("c");
    tagged_node::made = 0;
    tagged_node target;
    from_buffer(to_buffer(source), target);
    EXPECT_EQ(tagged_node::made, 3);
    EXPECT_NE(dynamic_cast<tagged_node*>(target.getChildNode(0)->getChildNode(0)), nullptr);
    tagged_node copy;
    QonNode parent("p");
    copy.parent(&parent);
    qon::QONcopy(source, copy);
    EXPECT_EQ(tagged_node::made, 6);
    EXPECT_EQ(describe(copy), describe(source));
    EXPECT_EQ(copy.parent(), nullptr);
}

// Keeps its names and texts marked: the readers must set both through the
// virtual setters of a derived node class.
struct marking_node : QonNode {
    using QonNode::name;
    using QonNode::QonNode;
    using QonNode::text;
    // The using declarations above keep the base getters visible, since these setter overrides
    // would otherwise hide every other overload named name and text. The prefixes "n:" and "t:"
    // show which values went through the setters.
    void name(const char* const value) override { QonNode::name((std::string("n:") + value).c_str()); }
    void text(const char* const value) override { QonNode::text((std::string("t:") + value).c_str()); }

protected:
    QonNode* newNode(const char* name, QonNode* parent) const override { return new marking_node(name, parent); }
};

TEST(QonBinary, ReadersSetNamesAndTextsThroughTheVirtualSetters) {
    QonNode source("root");
    source.text("top");
    source.addChildNode("child")->text("inner");
    const std::string doc = to_buffer(source);
    qon_test::temp_dir dir;
    const std::string path = dir.file("marked.qon");
    qon_test::write_bytes(path, doc);
    marking_node fromMemory, fromFile;
    // Both the memory reader and the file reader must go through the overridden setters for the
    // root and for its child.
    from_buffer(doc, fromMemory);
    qon::QONreadFile(path.c_str(), fromFile);
    for (marking_node* root : {&fromMemory, &fromFile}) {
        EXPECT_STREQ(root->name(), "n:root");
        EXPECT_STREQ(root->text(), "t:top");
        ASSERT_EQ(root->nodeCount(), 1u);
        EXPECT_STREQ(root->getChildNode(0)->name(), "n:child");
        EXPECT_STREQ(root->getChildNode(0)->text(), "t:inner");
    }
}

// Runs out of nodes after a budget: the seam through which a node class
// reports exhausted memory.
struct rationed_node : QonNode {
    using QonNode::QonNode;
    static inline int budget = 0;

protected:
    QonNode* newNode(const char* name, QonNode* parent) const override {
        // Returning nullptr is how a node class reports exhausted memory; the readers must turn it
        // into "Out of memory.".
        if (budget <= 0) return nullptr;
        --budget;
        return new rationed_node(name, parent);
    }
};

TEST(QonBinary, NodesRunningOutStopTheReadWithOutOfMemory) {
    QonNode source("s");
    for (int i = 0; i < 5; ++i) source.addChildNode("c");
    const std::string doc = to_buffer(source);
    qon_test::temp_dir dir;
    const std::string path = dir.file("five.qon");
    qon_test::write_bytes(path, doc);

    // With a budget of 3, the memory reader attaches three of the five children before it fails.
    // With a budget of 2, the file reader attaches two.
    rationed_node::budget = 3;
    rationed_node fromMemory;
    EXPECT_EQ(error_of([&] { from_buffer(doc, fromMemory); }), "QONreadBuffer() -- Out of memory.");
    EXPECT_EQ(fromMemory.nodeCount(), 3u);

    rationed_node::budget = 2;
    rationed_node fromFile;
    EXPECT_EQ(error_of([&] { qon::QONreadFile(path.c_str(), fromFile); }), "QONreadFile() -- Out of memory.");
    EXPECT_EQ(fromFile.nodeCount(), 2u);

    rationed_node::budget = 0;
    // With the budget spent, addChildNode returns nullptr and adds nothing. node() throws
    // std::bad_alloc instead, and _CreateChildNodeA returns nullptr.
    EXPECT_EQ(fromFile.addChildNode("none"), nullptr);
    EXPECT_EQ(fromFile.nodeCount(), 2u);
    EXPECT_THROW(fromFile.node("none"), std::bad_alloc);
    EXPECT_EQ(_CreateChildNodeA(&fromFile, "none"), nullptr);
}

TEST(QonBinary, CopyOntoItselfKeepsTheContent) {
    std::mt19937 rng(42);
    QonNode root;
    qon_test::random_tree(rng, root, 200);
    const std::string before = describe(root);
    // Copying a tree onto itself must leave its content unchanged.
    qon::QONcopy(root, root);
    EXPECT_EQ(describe(root), before);
}

TEST(QonBinary, MillionLevelTreeIsWrittenAndReadWithoutRecursion) {
    // One million nested single-child nodes. Writing by file name and to a buffer must give the
    // same bytes, and both readers must rebuild every level.
    constexpr int kDepth = 1000000;
    QonNode root("root");
    QonNode* at = &root;
    for (int i = 0; i < kDepth; ++i) at = at->addChildNode("d");
    at->text("bottom");
    qon_test::temp_dir dir;
    const std::string path = dir.file("deep.qon");
    qon::QONwriteFile(path.c_str(), root);
    const std::string doc = to_buffer(root);
    EXPECT_EQ(qon_test::read_bytes(path), doc);

    for (bool fromFile : {false, true}) {
        QonNode back;
        if (fromFile)
            qon::QONreadFile(path.c_str(), back);
        else
            from_buffer(doc, back);
        const QonNode* walk = &back;
        int depth = 0;
        // Every level has exactly one child, so this loop counts the levels until it reaches the
        // leaf that holds "bottom".
        while (walk->nodeCount() == 1) {
            walk = walk->getChildNode(0);
            ++depth;
        }
        EXPECT_EQ(depth, kDepth);
        EXPECT_STREQ(walk->text(), "bottom");
    }
    // The checksums walk the same depth without recursion too: the input is
    // every name in order, as if it were one node's name.
    QonNode flat(("root" + std::string(kDepth, 'd')).c_str());
    // 33 bytes hold the MD5 string and its terminator.
    char deepMd5[33], flatMd5[33];
    EXPECT_EQ(qon::QONcalcCRC32(root, false), qon::QONcalcCRC32(flat, false));
    EXPECT_STREQ(qon::QONcalcMD5(root, deepMd5, false), qon::QONcalcMD5(flat, flatMd5, false));
}

} // namespace

TEST(QonBinary, FileReaderAgreesWithTheMemoryReaderWhateverTheStreamBuffer) {
    // Fields lie whole in the stream's buffer or span its refills depending
    // on its size; both ways must give the same tree, complete or cut short.
    std::mt19937 rng(77);
    QonNode source;
    qon_test::random_tree(rng, source, 120);
    source.addChildNode(std::string(10000, 'n').c_str())->text(std::string(50000, 't').c_str());
    const std::string doc = to_buffer(source);
    // Three cuts are used: the whole document, half of it, and its first 40 bytes.
    for (const std::size_t cut : {doc.size(), doc.size() / 2, std::size_t(40)}) {
        const std::string part = doc.substr(0, cut);
        QonNode fromMemory;
        std::string memoryError;
        try {
            from_buffer(part, fromMemory);
        } catch (const qon::qon_error& e) {
            memoryError = e.what();
        }
        // Buffer sizes from 1 byte up to 65536 move the refill boundaries through the random
        // fields, the 10000-byte name and the 50000-byte text.
        for (const int bufferSize : {1, 7, 64, 4096, 65536}) {
            SCOPED_TRACE("cut " + std::to_string(cut) + ", buffer " + std::to_string(bufferSize));
            std::string copy = part;
            // fmemopen reads from a fresh copy of the part, and setvbuf with a caller-owned buffer
            // sets how much each refill brings in.
            std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
            ASSERT_NE(file, nullptr);
            std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
            std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
            QonNode fromFile;
            std::string fileError;
            try {
                qon::QONreadFile(file, fromFile);
            } catch (const qon::qon_error& e) {
                fileError = e.what();
            }
            std::fclose(file);
            EXPECT_EQ(describe(fromFile), describe(fromMemory));
            // Only whether an error occurred must agree, because the two messages name different
            // functions.
            EXPECT_EQ(fileError.empty(), memoryError.empty()) << fileError << " / " << memoryError;
        }
    }
}

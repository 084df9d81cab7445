#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qon/qon.h"
#include "test_support.h"

namespace {

// Inputs the fuzzer found interesting, replayed on every test run: each
// reads or fails with qon_error, and whatever was read writes back and
// reads again into the same tree.
TEST(QonFuzzCorpus, EveryInputReadsOrFailsCleanly) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QON_FUZZ_CORPUS)) {
        std::string doc = qon_test::read_bytes(entry.path().string());
        ++inputs;
        qon::QonNode root;
        try {
            qon::QONreadBuffer(doc.empty() ? nullptr : doc.data(), static_cast<unsigned>(doc.size()), root);
        } catch (const qon::qon_error&) {
        }
        void* data = nullptr;
        unsigned size = 0;
        qon::QONwriteBuffer(data, size, root, qon_test::malloc_block);
        qon::QonNode again;
        qon::QONreadBuffer(data, size, again);
        std::free(data);
        EXPECT_EQ(qon_test::describe(again), qon_test::describe(root)) << entry.path();
    }
    EXPECT_GT(inputs, 0);
}

} // namespace

/*
 * Replays the saved fuzzer corpora through the property checks of the QON reader and of the XML
 * reader. Each file in the directory named by QON_FUZZ_CORPUS or QON_XML_FUZZ_CORPUS is read as
 * bytes and must break no property. A failure names the file and the broken property. Counting
 * inputs makes an empty or wrong directory fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qon/fuzz/read_properties.h"
#include "qon/fuzz/xml_properties.h"
#include "test_support.h"

namespace {

// Inputs the fuzzer found interesting, replayed on every test run.
TEST(QonFuzzCorpus, EveryInputKeepsTheReadProperties) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QON_FUZZ_CORPUS)) {
        const std::string doc = qon_test::read_bytes(entry.path().string());
        ++inputs;
        const char* broken =
            qon_fuzz::broken_read_property(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
        // broken is null when every property holds; otherwise it names the property that failed.
        EXPECT_EQ(broken, nullptr) << entry.path() << ": " << broken;
    }
    EXPECT_GT(inputs, 0);
}

TEST(QonFuzzCorpus, EveryXmlInputKeepsTheXmlProperties) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QON_XML_FUZZ_CORPUS)) {
        const std::string doc = qon_test::read_bytes(entry.path().string());
        ++inputs;
        const char* broken =
            qon_fuzz::broken_xml_property(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
        EXPECT_EQ(broken, nullptr) << entry.path() << ": " << broken;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace

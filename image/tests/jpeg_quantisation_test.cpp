#include "image/jpeg_quantisation.h"
#include "image/jpeg_quality.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace glasspane::image;

namespace {

constexpr int kAc = 9; // row 1, column 1

struct RoundingCase {
    int index;      // coefficient in natural order
    double inSteps; // its value, in steps of its quantisation
    int expected;   // what it becomes
};

class Rounding : public testing::TestWithParam<RoundingCase> {};

// AC coefficients keep a whole step only from 5/8 of one on; the DC rounds
// to nearest, either sign alike.
TEST_P(Rounding, FollowsTheDeadZone) {
    const RoundingCase c = GetParam();
    const JpegQuantisation quantisation(50);
    const int step = quantisation.Steps()[c.index];
    ASSERT_GE(step, 8);
    for (int sign : {1, -1}) {
        std::array<int16_t, JpegQuantisation::kCoefficients> block{};
        block[size_t(c.index)] = int16_t(sign * std::lround(c.inSteps * step));
        quantisation.Quantise(block.data(), 1);
        EXPECT_EQ(block[size_t(c.index)], sign * c.expected) << c.inSteps << " steps of " << step << ", sign " << sign;
        for (size_t k = 0; k < block.size(); ++k)
            if (int(k) != c.index) {
                EXPECT_EQ(block[k], 0) << k;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Rounding,
                         testing::Values(RoundingCase{kAc, 0.55, 0}, RoundingCase{kAc, 0.7, 1},
                                         RoundingCase{kAc, 1.55, 1}, RoundingCase{kAc, 1.7, 2},
                                         RoundingCase{kAc, 9.7, 10}, RoundingCase{63, 0.55, 0},
                                         RoundingCase{63, 2.7, 3}, RoundingCase{0, 0.6, 1}, RoundingCase{0, 0.4, 0},
                                         RoundingCase{0, 100.6, 101}));

// At the best quality every step is 1 and the coefficients, up to the
// largest 8-bit samples give, pass unchanged in every block of a row.
TEST(JpegQuantisation, BestQualityKeepsEveryCoefficient) {
    const JpegQuantisation quantisation(kMaxJpegQuality);
    for (int k = 0; k < JpegQuantisation::kCoefficients; ++k) ASSERT_EQ(quantisation.Steps()[k], 1) << k;
    std::vector<int16_t> blocks;
    for (int value = -1024; value <= 1023; ++value) blocks.push_back(int16_t(value));
    const std::vector<int16_t> expected = blocks;
    quantisation.Quantise(blocks.data(), blocks.size() / JpegQuantisation::kCoefficients);
    EXPECT_EQ(blocks, expected);
}

// Lower qualities never have finer steps; the DC's stays fine enough for
// smooth pictures; every step fits a baseline table.
TEST(JpegQuantisation, StepsCoarsenWithFallingQuality) {
    for (int quality = kMaxJpegQuality; quality > kMinJpegQuality; --quality) {
        const JpegQuantisation better(quality), worse(quality - 1);
        for (int k = 0; k < JpegQuantisation::kCoefficients; ++k) {
            ASSERT_LE(better.Steps()[k], worse.Steps()[k]) << "quality " << quality << ", coefficient " << k;
            ASSERT_GE(worse.Steps()[k], 1);
            ASSERT_LE(worse.Steps()[k], 255);
        }
        ASSERT_LE(worse.Steps()[0], 8);
        ASSERT_GE(worse.Steps()[63], worse.Steps()[1]) << quality - 1;
    }
    EXPECT_EQ(JpegQuantisation(0).Steps()[63], JpegQuantisation(kMinJpegQuality).Steps()[63]) << "clamped";
}

} // namespace

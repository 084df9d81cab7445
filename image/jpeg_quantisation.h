#pragma once
// The quantisation JPEG pictures get at a quality: steps per frequency and
// rounding with a dead zone (see jpeg_quantisation.cpp).
#include <cstddef>
#include <cstdint>

namespace glasspane::image {

class JpegQuantisation {
public:
    static constexpr int kCoefficients = 64;

    // quality kMinJpegQuality..kMaxJpegQuality (outside: clamped).
    explicit JpegQuantisation(int quality);

    // Steps in natural (row by row) order, 1..255: what the file's table says.
    const uint16_t* Steps() const { return steps_; }

    // Blocks of coefficients quantised at step 1 (plain DCT values rounded
    // to whole numbers), quantised in place to Steps().
    void Quantise(int16_t* coefficients, size_t blocks) const;

private:
    uint16_t steps_[kCoefficients];
    // A magnitude a becomes (8a + offset) / divisor, the division as a
    // multiplication by the reciprocal and one correction: 16-bit
    // arithmetic, eight coefficients at once.
    uint16_t offset_[kCoefficients], divisor_[kCoefficients], reciprocal_[kCoefficients];
};

} // namespace glasspane::image

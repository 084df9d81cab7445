// Chosen by bytes at equal PSNR against ffmpeg's MJPEG on a desktop, a
// grainy photo, a smooth wallpaper and three photographs, qualities 20-95
// (bench/stream's jpeg_quality_bench):
// - Steps grow with frequency at low qualities (to 2.4 times the lowest at
//   the highest), hardly at high ones: one step for every frequency spent
//   a grainy photo's bytes on its grain at low qualities (1.5 x ffmpeg's
//   bytes at quality 50), the photographic tables of the JPEG standard
//   cost a fifth more on every scene.
// - The DC step stops at 8: a coarse DC shows smooth pictures as blocks,
//   whose edges cost PSNR far beyond the bytes saved (2.4 x ffmpeg's bytes
//   on a wallpaper at quality 75).
// - AC coefficients round down unless 5/8 of a step or more is left (0.58
//   at high qualities): small ones, mostly noise, become zeros that cost
//   no bits.
// Rounding needs the coefficients before quantisation, which the library
// does not show: it quantises at step 1 and the writer quantises again.
#include "image/jpeg_quantisation.h"
#include "image/jpeg_quality.h"

#include <algorithm>
#include <cmath>

namespace glasspane::image {

namespace {

// The step at zero frequency at quality 50, before the DC's cap; the
// quality scales it as libjpeg scales its tables (quality 75 halves it).
constexpr double kBaseStep = 20;
constexpr double kLargestDcStep = 8;

// How the table's tilt and the dead zone follow the quality: as at
// kCoarse up to its quality, as at kFine from its quality on, in between
// in proportion.
struct Shape {
    int quality;
    // Steps grow by this share of the base for each unit of distance from
    // DC in the 8 x 8 grid (the far corner lies 9.9 away).
    double slope;
    // What an AC coefficient's magnitude gets added, in steps, before it
    // is cut to a whole number of steps (the DC's rounds to nearest).
    double rounding;
};
// Grain and fine detail cost their bytes at low qualities: a tilt of 2.4
// times the base at the far corner and a wide dead zone.
constexpr Shape kCoarse{50, 1.0 / 7, 0.375};
// Fine steps keep every frequency's detail for fewer bytes: almost flat,
// and a narrower dead zone (the tilt cost a smooth photograph 1.2 x ffmpeg's
// bytes at quality 90).
constexpr Shape kFine{82, 0.05, 0.42};

Shape ShapeAt(int quality) {
    const double t = std::clamp(double(quality - kCoarse.quality) / double(kFine.quality - kCoarse.quality), 0.0, 1.0);
    return {quality, kCoarse.slope + t * (kFine.slope - kCoarse.slope),
            kCoarse.rounding + t * (kFine.rounding - kCoarse.rounding)};
}

int QualityScaling(int quality) {
    quality = std::clamp(quality, kMinJpegQuality, kMaxJpegQuality);
    return quality < 50 ? 5000 / quality : 200 - quality * 2;
}

} // namespace

JpegQuantisation::JpegQuantisation(int quality) {
    const double base = kBaseStep * QualityScaling(quality) / 100.0;
    const Shape shape = ShapeAt(quality);
    for (int k = 0; k < kCoefficients; ++k) {
        const int u = k % 8, v = k / 8;
        double step = base * (1 + std::sqrt(double(u * u + v * v)) * shape.slope);
        if (k == 0) step = std::min(step, kLargestDcStep);
        steps_[k] = uint16_t(std::clamp(std::lround(step), 1L, 255L));
        const double rounding = k == 0 ? 0.5 : shape.rounding;
        // In eighths of the coefficient's unit. The coefficient in hand was
        // itself rounded: one lying exactly on a boundary may have come from
        // below it, and goes down.
        // At step 1 there is nothing left to round.
        offset_[k] = uint16_t(std::max(0L, std::lround(8 * rounding * steps_[k]) - 4));
        divisor_[k] = uint16_t(8 * steps_[k]);
        reciprocal_[k] = uint16_t(65536 / divisor_[k]);
    }
}

void JpegQuantisation::Quantise(int16_t* coefficients, size_t blocks) const {
    const uint16_t* __restrict offsets = offset_;
    const uint16_t* __restrict divisors = divisor_;
    const uint16_t* __restrict reciprocals = reciprocal_;
    for (size_t b = 0; b < blocks; ++b) {
        int16_t* __restrict block = coefficients + b * kCoefficients;
        // Branch-free, so that the compiler can do eight at once (see CMakeLists.txt).
        for (int k = 0; k < kCoefficients; ++k) {
            // At step 1 a coefficient is at most 8 x 128 in magnitude: 8a and the offset fit 16 bits.
            const int16_t value = block[k];
            const int16_t sign = int16_t(value >> 15);
            const auto eighths = uint16_t(uint16_t(((value ^ sign) - sign) << 3) + offsets[k]);
            // One short at most: the reciprocal is rounded down.
            auto steps = uint16_t((uint32_t(eighths) * reciprocals[k]) >> 16);
            steps = uint16_t(steps + (uint16_t(eighths - steps * divisors[k]) >= divisors[k] ? 1 : 0));
            block[k] = int16_t((int16_t(steps) ^ sign) - sign);
        }
    }
}

} // namespace glasspane::image

#include "image/jpeg_writer.h"
#include "image/jpeg_huffman.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>

using namespace glasspane::image;

namespace {

// Symbols of a table, in code order, with their code lengths.
std::vector<std::pair<int, int>> Codes(const JHUFF_TBL& table) {
    std::vector<std::pair<int, int>> codes;
    int p = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < table.bits[length]; ++i) codes.emplace_back(table.huffval[p++], length);
    return codes;
}

JHUFF_TBL TableOf(const std::vector<std::pair<int, int>>& lengths) {
    JHUFF_TBL table{};
    int p = 0;
    for (int length = 1; length <= 16; ++length)
        for (const auto& [symbol, l] : lengths)
            if (l == length) {
                ++table.bits[length];
                table.huffval[p++] = UINT8(symbol);
            }
    return table;
}

struct CompletionCase {
    bool dc;
    size_t symbols; // every symbol a baseline table of that kind can meet
};

class Completion : public testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, CodesEverySymbolAndKeepsTheShortCodesShort) {
    const CompletionCase c = GetParam();
    // A table made for a plain picture: a handful of symbols.
    const JHUFF_TBL optimal = c.dc ? TableOf({{0, 1}, {1, 2}, {2, 3}}) : TableOf({{0x00, 1}, {0x01, 2}, {0x11, 3}});
    JHUFF_TBL complete{};
    CompleteHuffmanTable(optimal, c.dc, complete);
    const auto codes = Codes(complete);
    std::set<int> symbols;
    uint64_t kraft = 0; // in units of 2^-16
    for (const auto& [symbol, length] : codes) {
        symbols.insert(symbol);
        kraft += uint64_t(1) << (16 - length);
    }
    EXPECT_EQ(symbols.size(), c.symbols);
    EXPECT_EQ(codes.size(), c.symbols) << "a symbol coded twice";
    // A prefix code with the all-ones code left free.
    EXPECT_LT(kraft, uint64_t(1) << 16);
    EXPECT_EQ(codes.front().first, c.dc ? 0 : 0x00);
    EXPECT_LE(codes.front().second, 2);
    if (!c.dc) {
        EXPECT_TRUE(symbols.count(0xF0));
        EXPECT_TRUE(symbols.count(0xFA));
        EXPECT_FALSE(symbols.count(0x0B)) << "no size beyond 10 bits in an AC table";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Completion, testing::Values(CompletionCase{true, 12}, CompletionCase{false, 162}));

enum class Kind { Plain, Noise, Gradient, GreyNoise };

QImage Make(Kind kind, int seed) {
    const int w = 96, h = 64;
    QImage image(w, h, kind == Kind::GreyNoise ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    std::mt19937 random{unsigned(seed)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = int(random() % 256);
            switch (kind) {
            case Kind::Plain: image.setPixel(x, y, qRgb(40, 90, 200)); break;
            case Kind::Noise: image.setPixel(x, y, qRgb(v, v, v)); break;
            case Kind::Gradient: image.setPixel(x, y, qRgb(x * 2, y * 3, (x + y) % 256)); break;
            case Kind::GreyNoise: image.scanLine(y)[x] = uchar(v); break;
            }
        }
    return image;
}

// How far apart two pictures' R, G and B lie: the mean distance and the PSNR.
struct Difference {
    double mean, psnr;
};

Difference Compare(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0, squares = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += std::abs(d);
                squares += d * d;
            }
        }
    const double samples = 3.0 * x.width() * x.height();
    return {sum / samples, 10 * std::log10(255.0 * 255.0 * samples / squares)};
}

// Pictures after one another in a thread are coded with Huffman tables made
// for an earlier one: a plain picture's tables lack nearly every symbol
// noise needs. Each must still decode close to its pixels, whatever the
// order of kinds and qualities.
TEST(JpegWriter, PicturesAfterOneAnotherDecodeCloseToTheirPixels) {
    const Kind order[] = {Kind::Plain, Kind::Noise, Kind::Gradient, Kind::Plain, Kind::GreyNoise, Kind::Noise};
    for (int i = 0; i < 60; ++i) {
        const Kind kind = order[i % 6];
        // Two qualities in turn, as viewers of one stream may ask: each keeps tables of its own.
        const int quality = i / 5 % 2 ? 60 : 90;
        const QImage picture = Make(kind, i);
        ByteBuffer out;
        out.Append("head", 4); // appended to, not replaced
        ASSERT_TRUE(WriteJpeg(picture, quality, out)) << i;
        ASSERT_GT(out.size(), 4u);
        EXPECT_EQ(std::memcmp(out.data(), "head", 4), 0);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(out.data() + 4, int(out.size() - 4), "JPEG")) << "picture " << i;
        ASSERT_EQ(decoded.size(), picture.size());
        const double bound = kind == Kind::Plain ? (quality == 90 ? 1.5 : 3) : quality == 90 ? 6 : 14;
        EXPECT_LE(Compare(decoded, picture).mean, bound) << "picture " << i << ", quality " << quality;
    }
}

// A screen-like picture: a smooth gradient, flat windows with sharp edges
// and a grainy photo in one corner.
QImage ScreenLike() {
    QImage image(256, 192, QImage::Format_RGB32);
    std::mt19937 random{5};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = qRgb(40 + x / 2, 60 + y / 2, 160);
            if (x > 30 && x < 140 && y > 20 && y < 120)
                pixel = (x / 3 + y / 5) % 7 == 0 ? qRgb(20, 20, 20) : qRgb(245, 245, 245);
            if (x >= 160 && y >= 100) {
                const int grain = int(random() % 32) - 16;
                pixel = qRgb(std::clamp(120 + x / 4 + grain, 0, 255), std::clamp(90 + y / 3 + grain, 0, 255),
                             std::clamp(70 + grain, 0, 255));
            }
            image.setPixel(x, y, pixel);
        }
    return image;
}

// Each quality decodes within its bound of the pixels, no worse than the
// quality below it and in more bytes, in colour (4:2:0 limits it) and in
// grey (whose one plane has a path of its own through the writer).
TEST(JpegWriter, DecodedPicturesKeepTheirQualitysPsnr) {
    struct Bound {
        int quality;
        double colour, grey; // dB at least
    };
    for (const bool grey : {false, true}) {
        const QImage picture = grey ? ScreenLike().convertToFormat(QImage::Format_Grayscale8) : ScreenLike();
        double previous = 0;
        size_t previousBytes = 0;
        for (const Bound bound : {Bound{1, 20, 20}, Bound{30, 28, 29}, Bound{50, 31, 31.5}, Bound{75, 34, 36},
                                  Bound{90, 38, 43}, Bound{100, 40, 55}}) {
            ByteBuffer out;
            ASSERT_TRUE(WriteJpeg(picture, bound.quality, out));
            QImage decoded;
            ASSERT_TRUE(decoded.loadFromData(out.data(), int(out.size()), "JPEG"));
            const double psnr = Compare(decoded, picture).psnr;
            EXPECT_GE(psnr, grey ? bound.grey : bound.colour) << "quality " << bound.quality << (grey ? ", grey" : "");
            EXPECT_GE(psnr, previous) << "quality " << bound.quality << (grey ? ", grey" : "");
            EXPECT_GT(out.size(), previousBytes) << "quality " << bound.quality << (grey ? ", grey" : "");
            previous = psnr;
            previousBytes = out.size();
        }
    }
}

size_t JpegBytes(const QImage& picture) {
    ByteBuffer out;
    EXPECT_TRUE(WriteJpeg(picture, 75, out));
    return out.size();
}

// Tables made for a plain picture code noise poorly; the picture that shows
// it makes the next one get tables of its own, as a fresh thread would.
TEST(JpegWriter, APictureThatComesOutLargerGetsNewTablesNextTime) {
    const QImage plain = Make(Kind::Gradient, 1), noise = Make(Kind::Noise, 2);
    size_t fresh = 0, stale = 0, renewed = 0;
    std::thread([&] { fresh = JpegBytes(noise); }).join();
    std::thread([&] {
        for (int i = 0; i < 3; ++i) JpegBytes(plain);
        stale = JpegBytes(noise);
        renewed = JpegBytes(noise);
    }).join();
    EXPECT_GT(stale, fresh);
    EXPECT_EQ(renewed, fresh);
}

TEST(JpegWriter, RefusesWhatItCannotCode) {
    ByteBuffer out;
    EXPECT_FALSE(WriteJpeg(QImage(), 75, out));
    EXPECT_FALSE(WriteJpeg(QImage(8, 8, QImage::Format_RGB16), 75, out));
    EXPECT_EQ(out.size(), 0u);
    // Quality outside 1..100 is clamped, not refused.
    EXPECT_TRUE(WriteJpeg(Make(Kind::Gradient, 1), 400, out));
}

} // namespace

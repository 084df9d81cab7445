/*
 * Tests Picture's pixel transforms, its saving and loading of files, its use of captured BMP bytes
 * in place and its work inside a Workspace's buffers. Pattern and Of build the fixtures.
 * PictureFiles gives each file test a directory of its own and removes it afterwards, so a test
 * can count what a save leaves behind. Transforms are checked against pixel values worked out by
 * hand, and saved files are read back through QImage.
 */
#include "image/picture.h"
#include "image/workspace.h"
#include "platform/process.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using namespace glasspane::image;

namespace {

// Each pixel's colour comes from its position, e.g. (3, 2) is qRgb(30, 40, 5), so a turn or a
// read-back that moves pixels shows up in an exact comparison.
QImage Pattern(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 10 % 256, y * 20 % 256, (x + y) % 256));
    return image;
}

Picture Of(QImage image) {
    Picture p;
    p.SetImage(std::move(image));
    return p;
}

class PictureFiles : public testing::Test {
protected:
    void SetUp() override {
        // A new UUID in the name keeps runs that share the temporary directory apart.
        dir_ = fs::temp_directory_path() / ("gp-image-" + platform::NewUuidText());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string PathOf(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

} // namespace

TEST(Picture, NegativeAndGreyScale) {
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(2, 0, qRgb(10, 20, 30));
    Picture negative = Of(image);
    negative.Negative();
    // Each channel becomes 255 minus itself: 10, 20, 30 give 245, 235, 225.
    EXPECT_EQ(negative.Image().pixel(2, 0), qRgb(245, 235, 225));

    Picture grey = Of(image);
    grey.GrayScale();
    ASSERT_EQ(grey.Image().format(), QImage::Format_Grayscale8);
    const uchar* row = grey.Image().constScanLine(0);
    EXPECT_EQ(row[0], 76);  // 299 * 255 / 1000
    EXPECT_EQ(row[1], 149); // 587 * 255 / 1000
    // Weights are in thousandths and the sum is truncated: (2990 + 11740 + 3420) / 1000 gives 18.
    EXPECT_EQ(row[2], (299 * 10 + 587 * 20 + 114 * 30) / 1000);
}

TEST(Picture, RotateTurnsCounterClockwiseIntoTheBoundingBox) {
    // 3 x 2, with a marked top-right corner.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    image.setPixel(2, 0, qRgb(255, 0, 0));
    image.setPixel(0, 1, qRgb(0, 255, 0));

    struct Case {
        float angle;
        int w, h;
        QPoint red, green;
    };
    // At 90 the green bottom-left (0, 1) lands at the bottom-right (1, 2) of the 2 x 3 result. At
    // -90 it goes to the top-left, and 360 gives the picture back as it was.
    const Case cases[] = {
        {0, 3, 2, {2, 0}, {0, 1}},   {90, 2, 3, {0, 0}, {1, 2}}, // top-right goes to top-left
        {-90, 2, 3, {1, 2}, {0, 0}}, {180, 3, 2, {0, 1}, {2, 0}}, {360, 3, 2, {2, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        Picture p = Of(image);
        ASSERT_TRUE(p.Rotate(c.angle));
        ASSERT_EQ(p.Width(), c.w) << c.angle;
        ASSERT_EQ(p.Height(), c.h) << c.angle;
        EXPECT_EQ(p.Image().pixel(c.red), qRgb(255, 0, 0)) << c.angle;
        EXPECT_EQ(p.Image().pixel(c.green), qRgb(0, 255, 0)) << c.angle;
    }
}

TEST(Picture, RotateByAnOddAngleFillsUncoveredCornersBlack) {
    QImage white(10, 10, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    Picture p = Of(white);
    ASSERT_TRUE(p.Rotate(45));
    EXPECT_EQ(p.Width(), 14); // floor(0.5 + 14.14)
    EXPECT_EQ(p.Height(), 14);
    // The top-left corner lies outside the turned white square, so no source pixel covers it.
    EXPECT_EQ(p.Image().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(p.Image().pixel(7, 7), qRgb(255, 255, 255));
}

TEST(Picture, ResampleTakesTheNearestSourcePixelByFloor) {
    QImage row(3, 1, QImage::Format_RGB32);
    for (int x = 0; x < 3; ++x) row.setPixel(x, 0, qRgb(x, 0, 0));
    Picture smaller = Of(row);
    ASSERT_TRUE(smaller.Resample(2, 1));
    EXPECT_EQ(qRed(smaller.Image().pixel(0, 0)), 0);
    EXPECT_EQ(qRed(smaller.Image().pixel(1, 0)), 1); // floor(1 * 3 / 2)
    Picture larger = Of(row);
    ASSERT_TRUE(larger.Resample(6, 2));
    // Each of the 6 columns takes source column floor(x * 3 / 6), so pairs repeat. Row 1 also
    // comes from the single source row.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(qRed(larger.Image().pixel(x, 1)), x / 2);
    // A zero side is refused.
    EXPECT_FALSE(larger.Resample(0, 5));
}

TEST_F(PictureFiles, PngRoundTripKeepsEveryPixel) {
    std::mt19937 random(7);
    // One row goes to one deflater only, more rows are shared by both; the
    // widths cover rows filtered pixel by pixel, in one vector step and in many.
    for (QSize size : {QSize(1, 1), QSize(5, 2), QSize(11, 3), QSize(257, 133)}) {
        QImage noisy(size, QImage::Format_RGB32);
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, random() | 0xff000000u);
        for (bool grey : {false, true}) {
            Picture p = Of(noisy);
            if (grey) p.GrayScale();
            const std::string path = PathOf(grey ? "grey.png" : "colour.png");
            ASSERT_TRUE(p.Save(path, kPng));
            QImage back(QString::fromStdString(path), "png");
            ASSERT_FALSE(back.isNull()) << size.width() << "x" << size.height();
            // The reader may hand back another pixel format, so the image is converted before the
            // exact comparison.
            EXPECT_EQ(back.convertToFormat(p.Image().format()), p.Image())
                << (grey ? "grey " : "colour ") << size.width() << "x" << size.height();
        }
    }
}

// What each writable format holds is checked in format_test.cpp; here: a
// save either works or leaves the file as it was, with nothing left beside it.
TEST_F(PictureFiles, EveryFormatNumberSavesOrLeavesTheFileAlone) {
    const std::string path = PathOf("shot.bmp");
    Picture source = Of(Pattern(40, 30));
    ASSERT_TRUE(source.Save(path, kBmp));
    // Formats 0 and 21 lie outside the named range 1..20, so their saves are expected to fail
    // along with the formats CanSave refuses.
    for (int format = 0; format <= 21; ++format) {
        Picture p;
        ASSERT_TRUE(p.Load(path, kBmp));
        const auto before = fs::file_size(path);
        bool saved = p.Save(path, format);
        EXPECT_EQ(saved, CanSave(format)) << format;
        if (saved && CanLoad(format)) {
            // The file is read by the Qt reader that QtReaderName gives for the format, to check
            // that it holds a 40 x 30 picture.
            QImage back(QString::fromStdString(path), QtReaderName(format));
            EXPECT_EQ(back.size(), QSize(40, 30)) << format;
        }
        if (saved) {
            // A successful save replaced shot.bmp, so the BMP is written again before the next
            // round loads it.
            ASSERT_TRUE(source.Save(path, kBmp));
        } else {
            EXPECT_EQ(fs::file_size(path), before) << format;
        }
    }
    // Only shot.bmp may remain after all 22 saves.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary files are left behind";
}

// kzlib's capture into memory: 32-bit rows stored top row first are used in
// place; other BMP files are decoded.
TEST(Picture, AdoptsACapturedBmpWhereItLies) {
    const int width = 3, height = 2;
    // Two bytes ahead of the file, as the capture puts them, keep its pixels 4-byte aligned.
    std::vector<uint8_t> memory(2 + 54 + width * height * 4, 0);
    uint8_t* const bmp = memory.data() + 2;
    const size_t size = memory.size() - 2;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    // A negative height marks rows stored top row first, the layout that is adopted without a
    // copy.
    put32(22, uint32_t(-height));
    bmp[26] = 1;
    bmp[28] = 32;
    // Little-endian BGRA: the stored bytes 00 00 ff 00 are blue, green, red, unused.
    put32(54, 0x00ff0000);                            // top left red
    put32(54 + 4 * (width * height - 1), 0x000000ff); // bottom right blue
    Picture picture;
    ASSERT_TRUE(picture.AdoptBmp(bmp, size));
    EXPECT_EQ(picture.Width(), width);
    EXPECT_EQ(picture.Height(), height);
    EXPECT_EQ(picture.Image().constBits(), bmp + 54) << "no copy";
    EXPECT_EQ(picture.Image().pixel(0, 0) & 0xffffffu, 0xff0000u);
    EXPECT_EQ(picture.Image().pixel(2, 1) & 0xffffffu, 0x0000ffu);
    picture.Negative();
    // Byte 54 + 2 is the red channel of the top-left pixel. Negative turned its 0xff into 0 in the
    // caller's memory.
    EXPECT_EQ(bmp[54 + 2], 0x00) << "transforms work on the captured bytes";
    // 60 bytes hold the 54-byte header and 6 pixel bytes, short of the 24 that 3 x 2 pixels need.
    EXPECT_FALSE(picture.AdoptBmp(bmp, 60)) << "rows cut short";
    Picture unaligned;
    std::vector<uint8_t> shifted(bmp, bmp + size); // pixels 54 bytes into new memory: not aligned
    ASSERT_TRUE(unaligned.AdoptBmp(shifted.data(), shifted.size()));
    EXPECT_NE(unaligned.Image().constBits(), shifted.data() + 54) << "decoded instead";
    // The copy was taken after the negative above, so the bottom-right blue 0x0000ff reads back as
    // 0xffff00.
    EXPECT_EQ(unaligned.Image().pixel(2, 1) & 0xffffffu, 0xffff00u) << "the blue made negative above";

    // Qt writes its BMP bottom row first with a positive height, so this buffer goes the decoding
    // way.
    QByteArray bottomUp;
    QBuffer buffer(&bottomUp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Pattern(5, 4).save(&buffer, "BMP"));
    Picture decoded;
    ASSERT_TRUE(decoded.AdoptBmp(reinterpret_cast<uint8_t*>(bottomUp.data()), size_t(bottomUp.size())));
    EXPECT_EQ(decoded.Image().pixel(4, 3), Pattern(5, 4).pixel(4, 3));
}

TEST_F(PictureFiles, LoadOfAMissingOrDamagedFileFails) {
    Picture p;
    EXPECT_FALSE(p.Load(PathOf("missing.bmp"), kBmp));
    std::ofstream(PathOf("bad.bmp")) << "BM not really";
    EXPECT_FALSE(p.Load(PathOf("bad.bmp"), kBmp));
    EXPECT_FALSE(p.IsValid());
    EXPECT_FALSE(p.Save(PathOf("out.png"), kPng));
}

// Transforms made in a workspace's buffers give what they give in memory of
// their own, and reuse those two buffers from one picture to the next.
TEST(Picture, TransformsInAWorkspaceMatchAndReuseItsBuffers) {
    Workspace workspace;
    const uint8_t* buffers[2] = {};
    for (int round = 0; round < 2; ++round) {
        // The same transforms run on a picture with memory of its own and on one working in the
        // workspace, and the results must match.
        Picture plain = Of(Pattern(37, 23)), kept = Of(Pattern(37, 23));
        kept.TransformIn(&workspace);
        for (Picture* p : {&plain, &kept}) {
            p->GrayScale();
            ASSERT_TRUE(p->Rotate(30));
            ASSERT_TRUE(p->Resample(50, 41));
            ASSERT_TRUE(p->Rotate(90));
        }
        EXPECT_EQ(kept.Image(), plain.Image()) << round;
        const uint8_t* bits = kept.Image().constBits();
        // The last transform's result lies in one of the workspace's two picture buffers.
        EXPECT_TRUE(bits == workspace.pictures[0].data() || bits == workspace.pictures[1].data());
        if (round == 0) {
            // The first round records both buffers. In the second round, the same sizes must find
            // them unchanged.
            buffers[0] = workspace.pictures[0].data();
            buffers[1] = workspace.pictures[1].data();
        } else {
            EXPECT_EQ(workspace.pictures[0].data(), buffers[0]) << "no new memory for the same sizes";
            EXPECT_EQ(workspace.pictures[1].data(), buffers[1]);
        }
    }
}

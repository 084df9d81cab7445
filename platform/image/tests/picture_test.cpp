/*
 * Tests Picture's pixel transforms on small in-memory images, and its file loading and saving in a
 * fresh temporary folder for each file test. Picture wraps each QImage through SetImage, and
 * results are read back through Image(), Width() and Height().
 */
#include "platform/image/picture.h"
#include "platform/process.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace platform::image;

namespace {

// Gives each pixel a fixed gradient from its coordinates, modulo 256; for example, (30, 2) gets
// qRgb(44, 40, 32).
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

// Each test gets its own folder named by a new UUID and removes it with its contents afterwards.
// Because the folder starts empty, a test can count the files left in it.
class PictureFiles : public testing::Test {
protected:
    void SetUp() override {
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
    // Negative turns (10, 20, 30) into (245, 235, 225).
    Picture negative = Of(image);
    negative.Negative();
    EXPECT_EQ(negative.Image().pixel(2, 0), qRgb(245, 235, 225));

    Picture grey = Of(image);
    grey.GrayScale();
    ASSERT_EQ(grey.Image().format(), QImage::Format_Grayscale8);
    const uchar* row = grey.Image().constScanLine(0);
    EXPECT_EQ(row[0], 76);   // 299 * 255 / 1000
    EXPECT_EQ(row[1], 149);  // 587 * 255 / 1000
    // (2990 + 11740 + 3420) / 1000 gives 18 after integer division.
    EXPECT_EQ(row[2], (299 * 10 + 587 * 20 + 114 * 30) / 1000);
}

TEST(Picture, RotateTurnsCounterClockwiseIntoTheBoundingBox) {
    // 3 x 2, with a marked top-right corner.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    image.setPixel(2, 0, qRgb(255, 0, 0));
    image.setPixel(0, 1, qRgb(0, 255, 0));

    // Each case gives the expected size and where the red top-right pixel and the green
    // bottom-left pixel end up. At 90 degrees, the 3 × 2 image becomes 2 × 3 and red moves from
    // (2, 0) to (0, 0).
    struct Case { float angle; int w, h; QPoint red, green; };
    const Case cases[] = {
        {0, 3, 2, {2, 0}, {0, 1}},
        {90, 2, 3, {0, 0}, {1, 2}},     // top-right goes to top-left
        {-90, 2, 3, {1, 2}, {0, 0}},
        {180, 3, 2, {0, 1}, {2, 0}},
        {360, 3, 2, {2, 0}, {0, 1}},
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
    // Both extents are 10 cos 45° + 10 sin 45°, which is about 14.14, so the corners of the new
    // box lie outside the turned square while its centre lies inside.
    ASSERT_TRUE(p.Rotate(45));
    EXPECT_EQ(p.Width(), 14);  // floor(0.5 + 14.14)
    EXPECT_EQ(p.Height(), 14);
    EXPECT_EQ(p.Image().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(p.Image().pixel(7, 7), qRgb(255, 255, 255));
}

TEST(Picture, ResampleTakesTheNearestSourcePixelByFloor) {
    QImage row(3, 1, QImage::Format_RGB32);
    for (int x = 0; x < 3; ++x) row.setPixel(x, 0, qRgb(x, 0, 0));
    Picture smaller = Of(row);
    ASSERT_TRUE(smaller.Resample(2, 1));
    EXPECT_EQ(qRed(smaller.Image().pixel(0, 0)), 0);
    EXPECT_EQ(qRed(smaller.Image().pixel(1, 0)), 1);  // floor(1 * 3 / 2)
    Picture larger = Of(row);
    // Source x is floor(x * 3 / 6), which is x / 2. Both output rows come from the single source
    // row.
    ASSERT_TRUE(larger.Resample(6, 2));
    for (int x = 0; x < 6; ++x) EXPECT_EQ(qRed(larger.Image().pixel(x, 1)), x / 2);
    EXPECT_FALSE(larger.Resample(0, 5));
}

TEST_F(PictureFiles, PngRoundTripKeepsEveryPixel) {
    std::mt19937 random(7);
    QImage noisy(257, 33, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, random() | 0xff000000u);
    for (bool grey : {false, true}) {
        Picture p = Of(noisy);
        if (grey) p.GrayScale();
        const std::string path = PathOf(grey ? "grey.png" : "colour.png");
        ASSERT_TRUE(p.Save(path, kPng));
        QImage back(QString::fromStdString(path), "png");
        ASSERT_FALSE(back.isNull());
        // The loader may return a different QImage format, so the result is converted to the saved
        // picture's format before comparing.
        EXPECT_EQ(back.convertToFormat(p.Image().format()), p.Image()) << (grey ? "grey" : "colour");
    }
}

// Loops over every format number 1 through 20, and Save must succeed exactly where CanSave says
// so. The BMP is reloaded each round, so every save starts from the same 40 × 30 picture. The
// final file count shows that no temporary file from any save is left behind.
TEST_F(PictureFiles, EveryWritableFormatLoadsBackAndOthersFailWithoutTouchingTheFile) {
    const std::string path = PathOf("shot.bmp");
    Picture source = Of(Pattern(40, 30));
    ASSERT_TRUE(source.Save(path, kBmp));
    for (int format = 1; format <= 20; ++format) {
        Picture p;
        ASSERT_TRUE(p.Load(path, kBmp));
        const auto before = fs::file_size(path);
        bool saved = p.Save(path, format);
        EXPECT_EQ(saved, CanSave(format)) << format;
        if (saved) {
            QImage back(QString::fromStdString(path));
            EXPECT_EQ(back.size(), QSize(40, 30)) << format;
            // Restores the BMP so that the next round's Load with kBmp reads a real BMP.
            source.Save(path, kBmp);
        } else {
            EXPECT_EQ(fs::file_size(path), before) << format;
        }
    }
    for (int format : {kBmp, kJpeg, kPng, kTiff}) EXPECT_TRUE(CanSave(format)) << format;
    // 0 and 21 lie outside the enumerated format numbers.
    for (int format : {int(kGif), int(kTga), int(kPcx), int(kWmf), int(kPsd), 0, 21}) EXPECT_FALSE(CanSave(format)) << format;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary files are left behind";
}

TEST_F(PictureFiles, LoadOfAMissingOrDamagedFileFails) {
    Picture p;
    EXPECT_FALSE(p.Load(PathOf("missing.bmp"), kBmp));
    // The file begins with the BMP tag but holds no valid bitmap after it.
    std::ofstream(PathOf("bad.bmp")) << "BM not really";
    EXPECT_FALSE(p.Load(PathOf("bad.bmp"), kBmp));
    EXPECT_FALSE(p.IsValid());
    // A picture that failed to load stays empty, and saving an empty picture fails.
    EXPECT_FALSE(p.Save(PathOf("out.png"), kPng));
}

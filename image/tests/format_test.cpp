// Every writable format number, written from one small fixture picture and
// read back by readers that share no code with ours: ImageMagick decodes the
// pixels, file(1) recognises the file by its magic.
#include "image/format.h"
#include "image/picture.h"
#include "image/pixel_rows.h"
#include "image/workspace.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace glasspane::image;

namespace {

// Odd sides, so that row padding shows; colour bands on the left and a
// gradient of a few thousand colours on the right, so that a palette format
// has to choose.
QImage Fixture(bool grey) {
    constexpr int kWidth = 131, kHeight = 41;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QRgb bands[] = {qRgb(255, 0, 0),     qRgb(0, 255, 0), qRgb(0, 0, 255),
                          qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(250, 200, 20)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, x < 60 ? bands[(x / 10) % 6] : qRgb((x - 60) * 3, y * 6, 255 - x));
    Picture picture;
    picture.SetImage(image);
    if (grey) picture.GrayScale();
    return picture.Image();
}

struct Pclose {
    void operator()(FILE* f) const noexcept { ::pclose(f); }
};

std::string Output(const std::string& command) {
    std::unique_ptr<FILE, Pclose> pipe(::popen(command.c_str(), "r"));
    std::string output;
    if (!pipe) return output;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) output.append(chunk, got);
    return output;
}

enum class Expect { Exact, Near, Grey, Bilevel };

struct FormatCase {
    int format;
    const char* coder;    // ImageMagick's name for reading it
    const char* magick;   // what ImageMagick says it read
    const char* fileSays; // what file(1) says, or null where it knows no magic for the format
    Expect colour;
    int tolerance;         // largest channel difference for Near
    const char* mediaType; // what an answer in this format is sent as
    bool fileAgrees;       // file --mime-type gives the same type (it has others for PCX and PNM, none for some)
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << FormatName(c.format); }

// The colour ImageMagick should read back at a pixel.
QRgb Expected(const QImage& picture, int x, int y, Expect expect) {
    const uint8_t grey = IsGrey(picture) ? picture.constScanLine(y)[x] : Luminance(picture.pixel(x, y));
    switch (expect) {
    case Expect::Grey: return qRgb(grey, grey, grey);
    case Expect::Bilevel: return IsDark(grey) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    default: return IsGrey(picture) ? qRgb(grey, grey, grey) : picture.pixel(x, y);
    }
}

class EveryFormat : public testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("gp-format-" + platform::NewUuidText());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void CheckWrittenAndReadBack(bool grey) {
        const FormatCase& c = GetParam();
        const QImage source = Fixture(grey);
        Picture picture;
        picture.SetImage(source);
        const std::string path = (dir_ / (std::string("shot.") + c.coder)).string();
        ASSERT_TRUE(picture.Save(path, c.format));

        const std::string read = std::string(c.coder) + ":" + path;
        EXPECT_EQ(Output("identify -format '%m %w %h\\n' '" + read + "[0]' 2>&1"), std::string(c.magick) + " 131 41\n");
        if (c.fileSays) {
            const std::string said = Output("file -b '" + path + "'");
            EXPECT_NE(said.find(c.fileSays), std::string::npos) << said;
        }
        EXPECT_STREQ(MediaType(c.format), c.mediaType);
        if (c.fileAgrees) {
            EXPECT_EQ(Output("file -b --mime-type '" + path + "'"), std::string(c.mediaType) + "\n");
        }

        // Called by its full path: another "convert" may come first on the PATH.
        const std::string rgb = Output("/usr/bin/convert '" + read + "[0]' -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(rgb.size(), size_t(131 * 41 * 3));
        int worst = 0;
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 131; ++x) {
                const QRgb want = Expected(source, x, y, c.colour);
                const uint8_t* got = reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * (y * 131 + x);
                for (int channel = 0; channel < 3; ++channel) {
                    const int w = channel == 0 ? qRed(want) : channel == 1 ? qGreen(want) : qBlue(want);
                    worst = std::max(worst, std::abs(w - got[channel]));
                }
            }
        EXPECT_LE(worst, c.colour == Expect::Near ? c.tolerance : 0);
    }

    fs::path dir_;
};

} // namespace

TEST_P(EveryFormat, ColourPictureReadsBackAsWritten) { CheckWrittenAndReadBack(false); }

TEST_P(EveryFormat, GreyPictureReadsBackAsWritten) { CheckWrittenAndReadBack(true); }

INSTANTIATE_TEST_SUITE_P(
    WritableNumbers, EveryFormat,
    testing::Values(
        FormatCase{kBmp, "bmp", "BMP3", "PC bitmap", Expect::Exact, 0, "image/bmp", true},
        // The fixture's gradient has more colours than a palette holds.
        FormatCase{kGif, "gif", "GIF", "GIF image data, version 89a, 131 x 41", Expect::Near, 64, "image/gif", true},
        FormatCase{kJpeg, "jpeg", "JPEG", "JPEG image data", Expect::Near, 98, "image/jpeg", true},
        FormatCase{kPng, "png", "PNG", "PNG image data, 131 x 41, 8-bit", Expect::Exact, 0, "image/png", true},
        FormatCase{kIco, "ico", "ICO", "MS Windows icon resource", Expect::Exact, 0, "image/vnd.microsoft.icon", true},
        FormatCase{kTiff, "tiff", "TIFF", "TIFF image data", Expect::Exact, 0, "image/tiff", true},
        FormatCase{kTga, "tga", "TGA", "Targa image data", Expect::Exact, 0, "image/x-tga", true},
        FormatCase{kPcx, "pcx", "PCX", "PCX ver. 3.0 image data", Expect::Exact, 0, "image/vnd.zbrush.pcx", false},
        FormatCase{kWbmp, "wbmp", "WBMP", nullptr, Expect::Bilevel, 0, "image/vnd.wap.wbmp", false},
        FormatCase{kJp2, "jp2", "JP2", "(JP2)", Expect::Exact, 0, "image/jp2", true},
        FormatCase{kJpc, "j2k", "J2K", "JPEG 2000 codestream", Expect::Exact, 0, "image/x-jp2-codestream", true},
        FormatCase{kPgx, "pgx", "PGX", nullptr, Expect::Grey, 0, "image/x-pgx", false},
        FormatCase{kPnm, "pnm", "PNM", "Netpbm image data", Expect::Exact, 0, "image/x-portable-anymap", false},
        FormatCase{kRas, "sun", "SUN", "Sun raster image data", Expect::Exact, 0, "image/x-sun-raster", false},
        FormatCase{kJbig, "jbig", "JBIG", nullptr, Expect::Bilevel, 0, "image/jbig", false},
        FormatCase{kMng, "mng", "MNG", "MNG video data", Expect::Exact, 0, "video/x-mng", true},
        FormatCase{kPsd, "psd", "PSD", "Adobe Photoshop Image", Expect::Exact, 0, "image/vnd.adobe.photoshop", true}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(FormatName(info.param.format)); });

TEST(FormatNumbers, NumbersThatCannotBeWrittenSayWhy) {
    for (int format = -1; format <= 22; ++format) {
        const bool named = format >= 1 && format <= 20;
        const bool writable = named && format != kWmf && format != kSka && format != kRaw;
        EXPECT_EQ(CanSave(format), writable) << format;
        EXPECT_EQ(WhyNotWritable(format) == nullptr, writable) << format;
        EXPECT_EQ(std::string(FormatName(format)) == "unknown", !named) << format;
        if (writable) {
            EXPECT_STRNE(MediaType(format), "application/octet-stream") << format;
        }
    }
}

// A WBMP's width and height are 7 bits a byte; a multiple of 128 ends in a zero byte.
TEST(FormatNumbers, WbmpSidesAreMultiByteIntegers) {
    struct Case {
        int width;
        std::vector<uint8_t> header;
    };
    const Case cases[] = {
        {1, {0, 0, 0x01, 0x01}},
        {127, {0, 0, 0x7f, 0x01}},
        {128, {0, 0, 0x81, 0x00, 0x01}},
        {1024, {0, 0, 0x88, 0x00, 0x01}},
        {16384, {0, 0, 0x81, 0x80, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        QImage image(c.width, 1, QImage::Format_RGB32);
        image.fill(qRgb(255, 255, 255));
        Workspace workspace;
        Picture picture;
        picture.SetImage(image);
        ASSERT_TRUE(picture.Encode(kWbmp, workspace));
        const std::vector<uint8_t> header(workspace.output.data(), workspace.output.data() + c.header.size());
        EXPECT_EQ(header, c.header) << c.width;
        EXPECT_EQ(workspace.output.size(), c.header.size() + size_t(c.width + 7) / 8) << c.width;
    }
}

// An icon's sides are at most 256: a screen is scaled down to fit, keeping its proportions.
TEST(FormatNumbers, IcoOfAScreenFitsTheFormatsLimit) {
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(qRgb(10, 200, 30));
    Picture picture;
    picture.SetImage(screen);
    Workspace workspace;
    ASSERT_TRUE(picture.Encode(kIco, workspace));
    QImage icon;
    ASSERT_TRUE(icon.loadFromData(workspace.output.data(), qsizetype(workspace.output.size()), "ICO"));
    EXPECT_EQ(icon.size(), QSize(256, 144));
    EXPECT_EQ(qAlpha(icon.pixel(128, 72)), 255) << "a screen is opaque";
    EXPECT_EQ(icon.pixel(128, 72) & 0xffffffu, qRgb(10, 200, 30) & 0xffffffu);
}

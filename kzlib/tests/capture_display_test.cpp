// Captures on a real X server: sizes of the depth table and colours drawn on
// screen read back from the files. Built once per display depth; KZLIB_TEST_DEPTH
// names the depth and KZLIB_SUITE the suite.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kzlib/kzlib.h"
#include "kzlib/tests/bmp_file.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"

namespace kzlib_test {
namespace {

// One row of expectations for each display depth the suite is built for, picked by rowFor.
struct DepthRow {
    int depth;
    uint16_t bitsPerPixel;
    uint32_t colourCount;
    // 3145782 is 54 header bytes plus 1024 × 768 × 4. At depth 16 the rows take 3 bytes a pixel
    // (2359350), and at depth 8 one byte a pixel plus a 1024-byte colour table (787510).
    uint32_t screenFileSize; // of a 1024 x 768 screen
    // Each value is 1032 pixels' worth of bytes, that is 1025 rounded up to a multiple of 8 (1032
    // × 4 = 4128). The row itself is rounded only to 4 bytes (4100), and the difference is the
    // tail that WideSingleRowKeepsTheReservedZeroTail checks.
    uint32_t imageSize1025;  // of a 1025 x 1 capture
    uint32_t rowBytes1025;
    // expectColour applies this only to wanted channels strictly between 0 and 255.
    int tolerance; // what the display's channel widths may change in a colour
};

constexpr DepthRow kDepthRows[] = {
    {24, 32, 0, 3145782, 4128, 4100, 0},
    {16, 24, 0, 2359350, 3096, 3076, 8},
    {8, 8, 256, 787510, 1032, 1028, 0},
    {30, 32, 0, 3145782, 4128, 4100, 1},
};

// A depth missing from the table throws while the fixture is built, so every test of that build
// fails.
const DepthRow& rowFor(int depth) {
    for (const DepthRow& row : kDepthRows)
        if (row.depth == depth) return row;
    throw std::runtime_error("no expectations for depth " + std::to_string(depth));
}

constexpr Rgb kBackground{20, 90, 160};
constexpr Rgb kAmber{200, 120, 40};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Compares each channel separately, allowing the depth's tolerance only where the wanted channel
// is neither 0 nor 255.
void expectColour(const BmpFile& bmp, int x, int y, Rgb want, int tolerance) {
    const Rgb got = bmp.at(x, y);
    // Black and white survive any channel width unchanged.
    auto limit = [&](int channel) { return channel == 0 || channel == 255 ? 0 : tolerance; };
    EXPECT_LE(std::abs(got.red - want.red), limit(want.red)) << "red at " << x << "," << y;
    EXPECT_LE(std::abs(got.green - want.green), limit(want.green)) << "green at " << x << "," << y;
    EXPECT_LE(std::abs(got.blue - want.blue), limit(want.blue)) << "blue at " << x << "," << y;
}

struct Probe {
    int x, y;
    Rgb colour;
};

void expectColours(const BmpFile& bmp, std::initializer_list<Probe> probes, int tolerance) {
    for (const Probe& probe : probes) expectColour(bmp, probe.x, probe.y, probe.colour, tolerance);
}

// A 200 x 120 window in four quadrants (red, green, blue, amber) with a white
// grandchild in the red one: every colour but amber comes from a child window.
struct QuadrantWindow {
    static constexpr int kWidth = 200, kHeight = 120;
    xcb_window_t id;

    // Each child is created over its parent, so the amber parent shows only in the bottom-right
    // quadrant. The white grandchild covers (10, 10) to (30, 30) of the red child.
    QuadrantWindow(XScene& scene, int16_t x, int16_t y)
        : id(scene.window(scene.screen().root, x, y, kWidth, kHeight, kAmber)) {
        const xcb_window_t red = scene.window(id, 0, 0, 100, 60, kRed);
        scene.window(id, 100, 0, 100, 60, kGreen);
        scene.window(id, 0, 60, 100, 60, kBlue);
        scene.window(red, 10, 10, 20, 20, kWhite);
    }

    // Checks the picture of the window placed at (left, top) in `bmp`.
    static void check(const BmpFile& bmp, int left, int top, int tolerance) {
        // Probes the centre of each quadrant, a point inside the white square, the window's last
        // pixel, and its first pixel, which belongs to the red child.
        expectColours(bmp,
                      {{left + 50, top + 30, kRed},
                       {left + 150, top + 30, kGreen},
                       {left + 50, top + 90, kBlue},
                       {left + 150, top + 90, kAmber},
                       {left + 20, top + 20, kWhite},
                       {left + 199, top + 119, kAmber},
                       {left, top, kRed}},
                      tolerance);
    }
};

// Releases the context through kzReleaseDC when the DC goes out of scope.
struct DCDeleter {
    void operator()(kz_dc* dc) const { kzReleaseDC(dc); }
};
using DC = std::unique_ptr<kz_dc, DCDeleter>;

class KZLIB_SUITE : public ::testing::Test {
protected:
    // Checks that the build matches the server's depth, then paints the whole root with
    // kBackground, so unprobed screen points in every test show that colour.
    void SetUp() override {
        ASSERT_EQ(scene.depth(), KZLIB_TEST_DEPTH);
        scene.fill(scene.screen().root, 0, 0, scene.screen().width_in_pixels, scene.screen().height_in_pixels,
                   scene.pixel(kBackground));
    }

    XScene scene;
    ScratchDir dir;
    const DepthRow& expected = rowFor(KZLIB_TEST_DEPTH);
};

TEST_F(KZLIB_SUITE, ScreenFileFollowsTheDepthTable) {
    const std::string narrow = dir.file("screen-a.bmp");
    // The wide name is built as UTF-16, but the loop opens that file by its UTF-8 spelling. The
    // wide call must therefore have written under the UTF-8 form of the same name.
    const std::u16string wide = dir.path().u16string() + u"/screen-\u00fc.bmp";
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, narrow.c_str()), 1);
    ASSERT_EQ(SaveDIBFromHWNDToFileW(0, wide.c_str()), 1);
    // Both files must match the depth table exactly, down to the byte count, and show the
    // background at opposite corners.
    for (const std::string& path : {narrow, dir.file("screen-\xC3\xBC.bmp")}) {
        const BmpFile bmp = BmpFile::load(path);
        EXPECT_EQ(bmp.bytes(), expected.screenFileSize) << path;
        EXPECT_EQ(bmp.width(), 1024);
        EXPECT_EQ(bmp.height(), 768);
        EXPECT_EQ(bmp.planes(), 1);
        EXPECT_EQ(bmp.compression(), 0u);
        EXPECT_EQ(bmp.bitsPerPixel(), expected.bitsPerPixel);
        EXPECT_EQ(bmp.colourCount(), expected.colourCount);
        EXPECT_EQ(bmp.pixelOffset(), 54 + 4 * expected.colourCount);
        expectColours(bmp,
                      {
                          {0, 0, kBackground},
                          {1023, 767, kBackground},
                      },
                      expected.tolerance);
    }
}

TEST_F(KZLIB_SUITE, WindowAndScreenShowTheColoursDrawn) {
    const QuadrantWindow window(scene, 300, 200);
    const std::string windowPath = dir.file("window.bmp");
    const std::string screenPath = dir.file("screen.bmp");
    // The window is captured once alone and once as part of the screen, so both pictures must
    // place the quadrants the same way.
    ASSERT_EQ(SaveDIBFromHWNDToFileA(window.id, windowPath.c_str()), 1);
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, screenPath.c_str()), 1);

    const BmpFile windowBmp = BmpFile::load(windowPath);
    ASSERT_EQ(windowBmp.width(), QuadrantWindow::kWidth);
    ASSERT_EQ(windowBmp.height(), QuadrantWindow::kHeight);
    QuadrantWindow::check(windowBmp, 0, 0, expected.tolerance);

    const BmpFile screenBmp = BmpFile::load(screenPath);
    QuadrantWindow::check(screenBmp, 300, 200, expected.tolerance);
    // (299, 199) is just above and left of the window, and (500, 320) is just past its
    // bottom-right corner, since the window spans columns 300 to 499 and rows 200 to 319.
    expectColours(screenBmp,
                  {
                      {299, 199, kBackground},
                      {500, 320, kBackground},
                  },
                  expected.tolerance);
}

TEST_F(KZLIB_SUITE, ColoursAllocatedBetweenCapturesAppear) {
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("first.bmp").c_str()), 1);
    // On an 8-bit display these take colormap entries the first capture saw unused.
    const Rgb fresh[] = {{13, 170, 111}, {222, 33, 190}, {97, 97, 2}};
    // Draws squares of 40 pixels at x 100, 150 and 200 from y 100; the probes below sit at their
    // centres.
    for (int i = 0; i < 3; ++i)
        scene.fill(scene.screen().root, static_cast<int16_t>(100 + 50 * i), 100, 40, 40, scene.pixel(fresh[i]));
    const std::string path = dir.file("second.bmp");
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, path.c_str()), 1);
    expectColours(BmpFile::load(path), {{120, 120, fresh[0]}, {170, 120, fresh[1]}, {220, 120, fresh[2]}},
                  expected.tolerance);
}

TEST_F(KZLIB_SUITE, CaptureReplacesAnEarlierFileWhereItLies) {
    // The earlier file's mode stays, and a link to it stays a link: the
    // capture replaces the file the link names.
    const std::string target = dir.file("kept.bmp"), link = dir.file("link.bmp");
    // Writes a short file with mode 0640, a mode the test then expects to survive the capture.
    std::ofstream(target) << "earlier";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, link.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write |
                                                                 std::filesystem::perms::group_read);
    EXPECT_EQ(BmpFile::load(target).width(), int(scene.screen().width_in_pixels));
    // Only the target and the link may remain, so the capture must leave no other file behind in
    // the directory.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(KZLIB_SUITE, RectangleOfAWindowContext) {
    const QuadrantWindow window(scene, 10, 10);
    const DC dc(kzGetDC(window.id));
    ASSERT_NE(dc, nullptr);
    const std::string path = dir.file("part.bmp");
    // The right half of the window, starting at the green quadrant.
    ASSERT_EQ(SaveDIBFromDCToBMPFileA(dc.get(), 100, 0, 100, 120, path.c_str()), 1);
    const BmpFile bmp = BmpFile::load(path);
    ASSERT_EQ(bmp.width(), 100);
    ASSERT_EQ(bmp.height(), 120);
    // Bitmap column 0 is window column 100. Rows 0 to 59 fall in the green quadrant, and rows 60
    // to 119 in the amber one.
    expectColours(bmp,
                  {
                      {0, 0, kGreen},
                      {99, 59, kGreen},
                      {0, 60, kAmber},
                      {99, 119, kAmber},
                  },
                  expected.tolerance);
}

TEST_F(KZLIB_SUITE, HiddenPartsOfAWindowAreBlack) {
    // The window starts 50 pixels left of the screen. Its columns 0 to 49 therefore lie off
    // screen, and columns 50 to 99 show red.
    const xcb_window_t window = scene.window(scene.screen().root, -50, 10, 100, 40, kRed);
    const std::string path = dir.file("half.bmp");
    ASSERT_EQ(SaveDIBFromHWNDToFileA(window, path.c_str()), 1);
    const BmpFile bmp = BmpFile::load(path);
    ASSERT_EQ(bmp.width(), 100);
    expectColours(bmp,
                  {
                      {10, 5, kBlack}, // off the screen's left edge
                      {49, 39, kBlack},
                      {50, 0, kRed},
                      {99, 39, kRed},
                  },
                  expected.tolerance);
}

TEST_F(KZLIB_SUITE, PathVariantsWriteWhatTheDescriptorVariantsWrite) {
    const QuadrantWindow window(scene, 600, 100);
    const DC dc(kzGetDC(window.id));
    ASSERT_NE(dc, nullptr);
    const xcb_pixmap_t pixmap = scene.pixmap(scene.depth(), 33, 7);
    scene.fill(pixmap, 0, 0, 33, 7, scene.pixel(kAmber));
    scene.fill(pixmap, 0, 0, 11, 3, scene.pixel(kBlue));
    struct Layer {
        const char* name;
        std::function<int(int)> ex;
        std::function<int(const char*)> narrow;
        std::function<int(const char16_t*)> wide;
    };
    // Each layer is written three ways: to a descriptor, to a narrow path and to a wide path.
    const Layer layers[] = {
        {"window", [&](int fd) { return SaveDIBFromHWNDToFileEx(window.id, fd); },
         [&](const char* path) { return SaveDIBFromHWNDToFileA(window.id, path); },
         [&](const char16_t* path) { return SaveDIBFromHWNDToFileW(window.id, path); }},
        {"context", [&](int fd) { return SaveDIBFromDCToBMPFileEx(dc.get(), 5, 6, 150, 100, fd); },
         [&](const char* path) { return SaveDIBFromDCToBMPFileA(dc.get(), 5, 6, 150, 100, path); },
         [&](const char16_t* path) { return SaveDIBFromDCToBMPFileW(dc.get(), 5, 6, 150, 100, path); }},
        {"bitmap", [&](int fd) { return CreateBMPFileFromDCEx(dc.get(), pixmap, fd); },
         [&](const char* path) { return CreateBMPFileFromDCA(dc.get(), pixmap, path); },
         [&](const char16_t* path) { return CreateBMPFileFromDCW(dc.get(), pixmap, path); }},
    };
    for (const Layer& layer : layers) {
        const std::string exPath = dir.file(std::string(layer.name) + "-ex.bmp");
        const std::string narrowPath = dir.file(std::string(layer.name) + "-a.bmp");
        const std::string widePath = dir.file(std::string(layer.name) + "-\xE2\x82\xAC.bmp");
        // An existing longer file is replaced, not overwritten in part.
        std::ofstream(narrowPath) << std::string(4 << 20, 'x');
        // The descriptor variant's output is the reference that both path variants are compared
        // with, byte for byte.
        const int fd = open(exPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_EQ(layer.ex(fd), 1) << layer.name;
        close(fd);
        ASSERT_EQ(layer.narrow(narrowPath.c_str()), 1) << layer.name;
        // Names the same file as widePath, with the same character written in UTF-16 here and in
        // UTF-8 there.
        const std::u16string wide = dir.path().u16string() + u"/" +
                                    std::u16string(layer.name, layer.name + std::strlen(layer.name)) + u"-\u20ac.bmp";
        ASSERT_EQ(layer.wide(wide.c_str()), 1) << layer.name;
        const std::vector<uint8_t> expectedBytes = readAll(exPath);
        EXPECT_NO_THROW(BmpFile::parse(expectedBytes)) << layer.name;
        EXPECT_TRUE(readAll(narrowPath) == expectedBytes) << layer.name;
        EXPECT_TRUE(readAll(widePath) == expectedBytes) << layer.name;
    }
    const BmpFile bitmap = BmpFile::load(dir.file("bitmap-ex.bmp"));
    EXPECT_EQ(bitmap.width(), 33);
    // (10, 2) is the last column and row of the blue block, and (11, 2) is the first column past
    // it.
    expectColours(bitmap,
                  {
                      {10, 2, kBlue},
                      {11, 2, kAmber},
                      {32, 6, kAmber},
                  },
                  expected.tolerance);
    const BmpFile context = BmpFile::load(dir.file("context-ex.bmp"));
    expectColours(context,
                  {
                      {45, 24, kRed},    // window (50, 30)
                      {145, 84, kAmber}, // window (150, 90)
                  },
                  expected.tolerance);
}

TEST_F(KZLIB_SUITE, WideSingleRowKeepsTheReservedZeroTail) {
    const DC screen(kzGetDC(0));
    ASSERT_NE(screen, nullptr);
    const std::string path = dir.file("row.bmp");
    // Captures a row at y 10 that is one pixel wider than the 1024-wide screen, so the last column
    // lies off screen and must be black.
    ASSERT_EQ(SaveDIBFromDCToBMPFileA(screen.get(), 0, 10, 1025, 1, path.c_str()), 1);
    const BmpFile bmp = BmpFile::load(path);
    EXPECT_EQ(bmp.width(), 1025);
    EXPECT_EQ(bmp.height(), 1);
    EXPECT_EQ(bmp.imageSize(), expected.imageSize1025);
    EXPECT_EQ(bmp.rowBytes(), expected.rowBytes1025);
    const std::vector<uint8_t> tail = bmp.tailAfterRows();
    // The tail is the image size minus the one row, and every byte of it must be zero.
    EXPECT_EQ(tail.size(), expected.imageSize1025 - expected.rowBytes1025);
    EXPECT_EQ(tail, std::vector<uint8_t>(tail.size(), 0));
    expectColours(bmp,
                  {
                      {0, 0, kBackground}, {1023, 0, kBackground}, {1024, 0, kBlack}, // beyond the screen's edge
                  },
                  expected.tolerance);
}

TEST_F(KZLIB_SUITE, PartsOutsideTheScreenAreBlack) {
    const DC screen(kzGetDC(0));
    ASSERT_NE(screen, nullptr);
    const std::string path = dir.file("corner.bmp");
    // The rectangle starts 10 pixels left of and 5 above the screen. Bitmap (10, 5) is therefore
    // screen (0, 0), and (9, 19) is one column past its left edge.
    ASSERT_EQ(SaveDIBFromDCToBMPFileA(screen.get(), -10, -5, 30, 20, path.c_str()), 1);
    const BmpFile bmp = BmpFile::load(path);
    expectColours(bmp,
                  {
                      {0, 0, kBlack},
                      {9, 19, kBlack},
                      {10, 5, kBackground},
                      {29, 19, kBackground},
                  },
                  expected.tolerance);
}

TEST_F(KZLIB_SUITE, RectangleLargerThanTheScreenThenTheScreen) {
    const DC screen(kzGetDC(0));
    ASSERT_NE(screen, nullptr);
    // The outsized grab's memory is let go afterwards; the next grab needs its own.
    for (int round = 0; round < 2; ++round) {
        const std::string big = dir.file("big" + std::to_string(round) + ".bmp");
        // The screen lands at bitmap columns 100 to 1123 and rows 50 to 817, with black on every
        // side. The probes test both corners of that boundary.
        ASSERT_EQ(SaveDIBFromDCToBMPFileA(screen.get(), -100, -50, 1300, 900, big.c_str()), 1);
        expectColours(BmpFile::load(big),
                      {{99, 49, kBlack}, {100, 50, kBackground}, {1123, 817, kBackground}, {1124, 818, kBlack}},
                      expected.tolerance);
        const std::string whole = dir.file("whole" + std::to_string(round) + ".bmp");
        ASSERT_EQ(SaveDIBFromHWNDToFileA(0, whole.c_str()), 1);
        // After the outsized grab, a plain screen capture must still come out at the usual size.
        EXPECT_EQ(BmpFile::load(whole).bytes(), expected.screenFileSize);
    }
}

TEST_F(KZLIB_SUITE, MonochromeBitmapHasTwoColoursAndLeftmostPixelInTheHighBit) {
    const DC screen(kzGetDC(0));
    ASSERT_NE(screen, nullptr);
    // 64 pixels fit the reserved room exactly; 70 need more, which they get.
    for (const uint16_t width : {uint16_t{64}, uint16_t{70}}) {
        // A one-bit pixmap cleared to 0, with the first 8 pixels of row 0 and the last pixel of
        // row 2 set to 1. A 1 reads back white and a 0 black.
        const xcb_pixmap_t pixmap = scene.pixmap(1, width, 3);
        scene.fill(pixmap, 0, 0, width, 3, 0);
        scene.fill(pixmap, 0, 0, 8, 1, 1);
        scene.fill(pixmap, static_cast<int16_t>(width - 1), 2, 1, 1, 1);
        const std::string path = dir.file("mono" + std::to_string(width) + ".bmp");
        ASSERT_EQ(CreateBMPFileFromDCA(screen.get(), pixmap, path.c_str()), 1) << width;
        const BmpFile bmp = BmpFile::load(path);
        EXPECT_EQ(bmp.bitsPerPixel(), 1);
        EXPECT_EQ(bmp.colourCount(), 2u);
        // 54 header bytes plus two 4-byte colour table entries.
        EXPECT_EQ(bmp.pixelOffset(), 62u);
        // For width 64 both terms are 24. For width 70, packed rows need 27 bytes but padded rows
        // need 36, so 36 is expected.
        EXPECT_EQ(bmp.imageSize(), std::max<uint32_t>((width + 7) / 8 * 3, bmp.rowBytes() * 3));
        EXPECT_EQ(bmp.at(0, 0), kWhite);
        EXPECT_EQ(bmp.at(7, 0), kWhite);
        EXPECT_EQ(bmp.at(8, 0), kBlack);
        EXPECT_EQ(bmp.at(0, 1), kBlack);
        EXPECT_EQ(bmp.at(width - 1, 2), kWhite);
        EXPECT_EQ(bmp.at(width - 2, 2), kBlack);
        xcb_free_pixmap(scene.connection(), pixmap);
    }
}

TEST_F(KZLIB_SUITE, ThirtyTwoBitPixmapNeedsATrueColourVisual) {
    const DC screen(kzGetDC(0));
    ASSERT_NE(screen, nullptr);
    bool hasVisual32 = false;
    // Looks for a depth-32 entry with at least one visual. The pixmap capture must succeed when
    // there is one and fail with EINVAL when there is none.
    for (auto depths = xcb_screen_allowed_depths_iterator(&scene.screen()); depths.rem; xcb_depth_next(&depths))
        hasVisual32 = hasVisual32 || (depths.data->depth == 32 && depths.data->visuals_len > 0);
    const xcb_pixmap_t pixmap = scene.pixmap(32, 16, 4);
    scene.fill(pixmap, 0, 0, 16, 4, 0xff102030);
    const std::string path = dir.file("argb.bmp");
    errno = 0;
    const int result = CreateBMPFileFromDCA(screen.get(), pixmap, path.c_str());
    if (hasVisual32) {
        ASSERT_EQ(result, 1);
        const BmpFile bmp = BmpFile::load(path);
        EXPECT_EQ(bmp.bitsPerPixel(), 32);
        // The fill's top byte is not checked; red, green and blue come from its lower three bytes.
        EXPECT_EQ(bmp.at(3, 2), (Rgb{0x10, 0x20, 0x30}));
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST_F(KZLIB_SUITE, UnusableDescriptorsWriteNothing) {
    const DC screen(kzGetDC(0));
    ASSERT_NE(screen, nullptr);
    const xcb_pixmap_t pixmap = scene.pixmap(scene.depth(), 8, 8);
    scene.sync();
    const std::string readOnlyPath = dir.file("read-only.bmp");
    // Creates an empty file, then reopens it read-only.
    close(open(readOnlyPath.c_str(), O_CREAT | O_WRONLY, 0600));
    const int readOnly = open(readOnlyPath.c_str(), O_RDONLY);
    // dup followed by close yields a descriptor number that is no longer open.
    const int closed = dup(readOnly);
    close(closed);
    // Each of the three layers must return 0 with EBADF for a negative, a closed and a read-only
    // descriptor.
    for (const int fd : {-1, closed, readOnly}) {
        struct Case {
            const char* layer;
            int result;
            int error;
        };
        std::vector<Case> cases;
        // errno is cleared before each call, so the recorded value comes from that call alone.
        errno = 0;
        cases.push_back({"window", SaveDIBFromHWNDToFileEx(0, fd), errno});
        errno = 0;
        cases.push_back({"context", SaveDIBFromDCToBMPFileEx(screen.get(), 0, 0, 8, 8, fd), errno});
        errno = 0;
        cases.push_back({"bitmap", CreateBMPFileFromDCEx(screen.get(), pixmap, fd), errno});
        for (const Case& c : cases) {
            EXPECT_EQ(c.result, 0) << c.layer << " fd " << fd;
            EXPECT_EQ(c.error, EBADF) << c.layer << " fd " << fd;
        }
    }
    close(readOnly);
    // Nothing may have reached the read-only file.
    EXPECT_EQ(std::filesystem::file_size(readOnlyPath), 0u);
}

TEST_F(KZLIB_SUITE, VanishedWindowGivesZero) {
    const xcb_window_t gone = scene.window(scene.screen().root, 0, 0, 50, 50, kRed);
    const xcb_window_t going = scene.window(scene.screen().root, 60, 0, 50, 50, kGreen);
    // The context is taken while the window exists, and it is stale once both windows are
    // destroyed.
    const DC stale(kzGetDC(going));
    ASSERT_NE(stale, nullptr);
    scene.destroy(gone);
    scene.destroy(going);

    EXPECT_EQ(kzGetDC(gone), nullptr);
    const std::string path = dir.file("gone.bmp");
    EXPECT_EQ(SaveDIBFromHWNDToFileA(gone, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path)); // nothing is made of a capture that failed
    // A context whose window is gone must fail the capture too.
    EXPECT_EQ(SaveDIBFromDCToBMPFileA(stale.get(), 0, 0, 50, 50, dir.file("stale.bmp").c_str()), 0);
    // The library's connection is still good for the next capture.
    EXPECT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("after.bmp").c_str()), 1);
}

TEST_F(KZLIB_SUITE, FailedWriteGivesZeroWithTheSystemsReason) {
    // Writes to /dev/full fail with ENOSPC, and the capture must pass that on in errno.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_EQ(SaveDIBFromHWNDToFileEx(0, full), 0);
    EXPECT_EQ(errno, ENOSPC);
    close(full);
    errno = 0;
    EXPECT_EQ(SaveDIBFromHWNDToFileA(0, "/dev/full"), 0);
    EXPECT_EQ(errno, ENOSPC); // a device path is opened and written like a file
}

TEST_F(KZLIB_SUITE, PipeWithoutReaderGivesEpipeInsteadOfEndingTheProcess) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the read end closed, writing raises SIGPIPE unless the writer prevents it. The library
    // must return EPIPE instead.
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(SaveDIBFromHWNDToFileEx(0, ends[1]), 0);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    sigset_t pending;
    sigpending(&pending);
    // No SIGPIPE may be left pending after the call.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(KZLIB_SUITE, ServerThatWentAwayGivesZeroAndTheNextOneIsFound) {
    {
        // A private server at the suite's depth, which DisplayOverride makes the captures use
        // within this block.
        PrivateXvfb doomed("320x240x" + std::to_string(KZLIB_TEST_DEPTH), {});
        const DisplayOverride useIt(doomed.display().c_str());
        ASSERT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("before.bmp").c_str()), 1);
        doomed.stop();
        // Both captures after the stop must return 0.
        EXPECT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("gone.bmp").c_str()), 0);
        EXPECT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("still-gone.bmp").c_str()), 0);
    }
    // Once the block ends, the default display is captured again, at its 1024 width.
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("back.bmp").c_str()), 1);
    EXPECT_EQ(BmpFile::load(dir.file("back.bmp")).width(), 1024);
}

// A capture time-out for one scope; the default comes back at its end.
class ShortCaptureTimeout {
public:
    // Sets the time-out for the scope; the destructor puts back 10000 ms.
    explicit ShortCaptureTimeout(unsigned milliseconds) { kzSetCaptureTimeout(milliseconds); }
    ShortCaptureTimeout(const ShortCaptureTimeout&) = delete;
    ShortCaptureTimeout& operator=(const ShortCaptureTimeout&) = delete;
    ~ShortCaptureTimeout() { kzSetCaptureTimeout(10000); }
};

// How long a failed capture took, with its errno and reason.
struct Failure {
    double seconds;
    int error;
    std::string reason;
};

Failure failedCapture(const std::string& path) {
    // errno is read straight after the call, before anything else can change it, and the reason
    // comes from kzCaptureFailure.
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    const int result = SaveDIBFromHWNDToFileA(0, path.c_str());
    const int error = errno;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, 0) << path;
    return {took.count(), error, kzCaptureFailure()};
}

TEST_F(KZLIB_SUITE, ServerThatHangsFailsAtTheTimeOutAndIsCapturedOnceItRunsAgain) {
    // Waits of 400 ms keep the hung captures short.
    const ShortCaptureTimeout shortWaits(400);
    PrivateXvfb server("320x240x" + std::to_string(KZLIB_TEST_DEPTH), {});
    const DisplayOverride useIt(server.display().c_str());
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("before.bmp").c_str()), 1);
    // While paused, the server keeps the connection open but gives no answer, which the captures
    // must report as ETIMEDOUT.
    server.pause();
    // First the open connection's wait, then the new connection's, each ends by the deadline.
    for (const char* name : {"hung.bmp", "still-hung.bmp"}) {
        const Failure failure = failedCapture(dir.file(name));
        EXPECT_EQ(failure.error, ETIMEDOUT) << name;
        // The reason must say that the server did not answer.
        EXPECT_NE(failure.reason.find("did not answer"), std::string::npos) << failure.reason;
        EXPECT_LT(failure.seconds, 5.0) << name; // without a deadline it never returns
    }
    server.resume();
    // A server that was stopped may take a while to catch up on a busy machine.
    kzSetCaptureTimeout(10000);
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("resumed.bmp").c_str()), 1) << kzCaptureFailure();
    EXPECT_EQ(BmpFile::load(dir.file("resumed.bmp")).width(), 320);
}

TEST_F(KZLIB_SUITE, ServerStartedAgainOnTheSameDisplayIsCapturedAgain) {
    PrivateXvfb server("320x240x" + std::to_string(KZLIB_TEST_DEPTH), {});
    const DisplayOverride useIt(server.display().c_str());
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("before.bmp").c_str()), 1);
    server.stop();
    const Failure gone = failedCapture(dir.file("gone.bmp"));
    EXPECT_FALSE(gone.reason.empty());
    // The failure reason must name the display that went away.
    EXPECT_NE(gone.reason.find(server.display()), std::string::npos) << gone.reason;
    // The same display name comes back with a new server, which the next capture must reach.
    server.restart();
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("back.bmp").c_str()), 1) << kzCaptureFailure();
    EXPECT_EQ(BmpFile::load(dir.file("back.bmp")).height(), 240);
}

TEST_F(KZLIB_SUITE, DescriptorIsWrittenFromItsCurrentPosition) {
    const std::string path = dir.file("appended.bmp");
    const int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    // Writing seven bytes first leaves the descriptor at offset 7.
    ASSERT_EQ(write(fd, "prefix!", 7), 7);
    ASSERT_EQ(SaveDIBFromHWNDToFileEx(0, fd), 1);
    // The capture writes from that offset and leaves the descriptor at the file's end.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(7 + expected.screenFileSize));
    close(fd);
    const std::vector<uint8_t> bytes = readAll(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "prefix!");
    // With the prefix skipped, the rest must parse as a complete screen file.
    EXPECT_EQ(BmpFile::load(path, 7).bytes(), expected.screenFileSize);
}

TEST_F(KZLIB_SUITE, ConcurrentCapturesAgree) {
    const QuadrantWindow window(scene, 500, 400);
    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::thread> threads;
    // Each thread writes only its own elements, results[t * kRounds + r], so no two threads share
    // one.
    std::vector<int> results(kThreads * kRounds, -1);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string path = dir.file("c" + std::to_string(t) + "-" + std::to_string(r) + ".bmp");
                // Odd-numbered threads capture the window and even-numbered ones the whole screen,
                // all at the same time.
                results[t * kRounds + r] = SaveDIBFromHWNDToFileA(t % 2 ? window.id : 0, path.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(results, std::vector<int>(results.size(), 1));
    // c0-0 and c1-0 are the references: every other file of the same kind must equal one of them
    // byte for byte.
    const std::vector<uint8_t> screen = readAll(dir.file("c0-0.bmp"));
    const std::vector<uint8_t> windowOnly = readAll(dir.file("c1-0.bmp"));
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r)
            EXPECT_TRUE(readAll(dir.file("c" + std::to_string(t) + "-" + std::to_string(r) + ".bmp")) ==
                        (t % 2 ? windowOnly : screen))
                << t << "-" << r;
    QuadrantWindow::check(BmpFile::parse(windowOnly), 0, 0, expected.tolerance);
}

TEST_F(KZLIB_SUITE, ServerWithoutSharedMemoryStillDeliversThePixels) {
    {
        // A private server with the MIT-SHM extension turned off, so the pixels must reach the
        // capture without shared memory.
        const PrivateXvfb plain("320x240x" + std::to_string(KZLIB_TEST_DEPTH), {"-extension", "MIT-SHM"});
        const DisplayOverride useIt(plain.display().c_str());
        // A second scene, connected to the private server, draws the window there.
        XScene other;
        const QuadrantWindow window(other, 40, 30);
        const std::string path = dir.file("plain.bmp");
        ASSERT_EQ(SaveDIBFromHWNDToFileA(0, path.c_str()), 1);
        const BmpFile bmp = BmpFile::load(path);
        EXPECT_EQ(bmp.width(), 320);
        QuadrantWindow::check(bmp, 40, 30, expected.tolerance);
    }
    // Back on the first display once $DISPLAY names it again.
    const std::string path = dir.file("back.bmp");
    ASSERT_EQ(SaveDIBFromHWNDToFileA(0, path.c_str()), 1);
    EXPECT_EQ(BmpFile::load(path).width(), 1024);
}

// The capture into memory holds the file's bytes with the rows top row first
// and the height negated; the caller's memory is asked for once, at the
// file's size, and a refusal fails the capture.
TEST_F(KZLIB_SUITE, MemoryCaptureHoldsTheFileTopRowFirst) {
    const QuadrantWindow window(scene, 600, 100);
    const std::string path = dir.file("file.bmp");
    ASSERT_EQ(SaveDIBFromHWNDToFileA(window.id, path.c_str()), 1);
    struct Reservation {
        std::vector<uint8_t> memory;
        int calls = 0;
    } reservation;
    // A lambda without captures converts to the kz_reserve function pointer. It counts its calls
    // and fills the block with 0xAB, so any byte the capture left unwritten would differ from the
    // file.
    const kz_reserve reserve = [](void* context, size_t bytes) -> void* {
        auto& r = *static_cast<Reservation*>(context);
        ++r.calls;
        r.memory.assign(bytes, 0xAB);
        return r.memory.data();
    };
    ASSERT_EQ(SaveDIBFromHWNDToMemory(window.id, reserve, &reservation), 1);
    EXPECT_EQ(reservation.calls, 1);
    const std::vector<uint8_t> file = readAll(path);
    const std::vector<uint8_t>& memory = reservation.memory;
    ASSERT_EQ(memory.size(), file.size());
    const BmpFile bmp = BmpFile::parse(file);
    const auto height = static_cast<std::size_t>(bmp.height());
    // Here rows holds the pixel offset, where the first stored row starts.
    const std::size_t rows = bmp.pixelOffset(), rowBytes = bmp.rowBytes();
    uint32_t memoryHeight = 0;
    std::memcpy(&memoryHeight, memory.data() + 22, 4);
    // Memory holds the height negated, which marks the rows as stored top row first.
    EXPECT_EQ(static_cast<int32_t>(memoryHeight), -bmp.height());
    // Bytes 22 to 25 hold the height and are compared separately; every other byte up to the pixel
    // offset must match the file.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 22, memory.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 26, file.begin() + static_cast<std::ptrdiff_t>(rows), memory.begin() + 26));
    // File row `row`, counted bottom-up, must appear in memory as row height - 1 - row.
    for (std::size_t row = 0; row < height; ++row)
        EXPECT_TRUE(std::equal(file.begin() + static_cast<std::ptrdiff_t>(rows + row * rowBytes),
                               file.begin() + static_cast<std::ptrdiff_t>(rows + (row + 1) * rowBytes),
                               memory.begin() + static_cast<std::ptrdiff_t>(rows + (height - 1 - row) * rowBytes)))
            << "row " << row;
    // The bytes after the last row must match as well. Since the block was first filled with 0xAB,
    // a match shows that the capture wrote these bytes too.
    EXPECT_TRUE(std::equal(file.begin() + static_cast<std::ptrdiff_t>(rows + height * rowBytes), file.end(),
                           memory.begin() + static_cast<std::ptrdiff_t>(rows + height * rowBytes)))
        << "the reserved tail is zero in both";

    // A reserve that returns null fails the capture with ENOMEM, and passing no reserve function
    // at all fails it with EINVAL.
    const kz_reserve refuse = [](void*, size_t) -> void* { return nullptr; };
    errno = 0;
    EXPECT_EQ(SaveDIBFromHWNDToMemory(window.id, refuse, nullptr), 0);
    EXPECT_EQ(errno, ENOMEM);
    errno = 0;
    EXPECT_EQ(SaveDIBFromHWNDToMemory(window.id, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
} // namespace kzlib_test

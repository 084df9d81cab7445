/*
 * Unit tests for the capture component's helpers that need no display. They cover how hot-key
 * modifiers pick the window and the destination, how dated file names are built and sorted, and
 * how taken names get numbers. They also check the errno a failed save reports, which typed
 * numbers the service settings accept, and how a leading tilde expands. Each test that touches the
 * disk works in a temporary folder named with the process id and removes it at the end.
 */
#include "image/picture.h"
#include "kzhook/destinations.h"
#include "kzhook/hook_settings.h"
#include "kzhook/hot_keys.h"
#include "kzhook/service_settings.h"
#include "kzhook/snapshot.h"
#include "platform/testing/ci.h"
#include "platform/testing/read_only_folder.h"

#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using kzhook::Route;

// The Alt bit alone decides whether the active window is captured, while Control routes to a file
// and Shift to the printer; with no modifier the route is Default.
TEST(KzhookHotKeys, ModifiersChooseWindowAndDestination) {
    struct Case {
        uint32_t modifiers;
        bool activeWindow;
        Route route;
    };
    const Case cases[] = {
        {0, false, Route::Default},
        {kzhook::kModAlt, true, Route::Default},
        {kzhook::kModControl, false, Route::File},
        {kzhook::kModControl | kzhook::kModAlt, true, Route::File},
        {kzhook::kModShift, false, Route::Printer},
        {kzhook::kModShift | kzhook::kModAlt, true, Route::Printer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifiers);
        kzhook::HotKeyAction action = kzhook::ActionOfModifiers(c.modifiers, "x");
        EXPECT_EQ(action.activeWindow, c.activeWindow);
        EXPECT_EQ(action.route, c.route);
    }
}

// A table entry's index equals its modifier value, and HotKeyWord puts 0x2C above bit 16 with the
// modifiers below, e.g. Ctrl+Alt (3) gives 0x2C0003.
TEST(KzhookHotKeys, TableCoversEveryModifierOnceWithItsName) {
    const char* expected[] = {"PrnSc", "Alt+PrnSc", "Ctrl+PrnSc", "Ctrl+Alt+PrnSc", "Shift+PrnSc", "Shift+Alt+PrnSc"};
    const uint32_t modifiers[] = {0, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < kzhook::kHotKeys.size(); ++i) {
        EXPECT_EQ(kzhook::kHotKeys[i].ShortName(), expected[i]);
        EXPECT_EQ(kzhook::kHotKeys[i].modifiers, modifiers[i]);
        EXPECT_EQ(kzhook::HotKeyWord(modifiers[i]), (0x2Cu << 16) | modifiers[i]);
    }
}

// The milliseconds are padded to three digits (7 becomes 007) and come after the date and time, so
// a later month with 0 ms still sorts after an earlier one with 999 ms.
TEST(KzhookFiles, DatedNamesSortByTime) {
    std::tm early{};
    early.tm_year = 2026 - 1900;
    early.tm_mon = 0;
    early.tm_mday = 2;
    early.tm_hour = 3;
    early.tm_min = 4;
    early.tm_sec = 5;
    std::tm late = early;
    late.tm_mon = 10;
    EXPECT_EQ(kzhook::DatedFileName("Ctrl+PrnSc", early, 7, "png"), "Ctrl+PrnSc-20260102-030405-007.png");
    EXPECT_LT(kzhook::DatedFileName("W", early, 999, "png"), kzhook::DatedFileName("W", late, 0, "png"));
}

// Codes 4, 1, 3 and 6 map to extensions, while 2 and 0 map to an empty one, which marks them as
// not savable.
TEST(KzhookFiles, OnlySavableFormatsHaveExtensions) {
    EXPECT_EQ(kzhook::FormatExtension(4), "png");
    EXPECT_EQ(kzhook::FormatExtension(1), "bmp");
    EXPECT_EQ(kzhook::FormatExtension(3), "jpg");
    EXPECT_EQ(kzhook::FormatExtension(6), "tif");
    EXPECT_TRUE(kzhook::FormatExtension(2).empty()); // GIF can only be read here
    EXPECT_TRUE(kzhook::FormatExtension(0).empty());
}

} // namespace

namespace {

// A name already taken is numbered before its extension, never in a folder
// name or after a leading dot; each claim leaves its file behind.
TEST(KzhookFiles, TakenNamesAreNumberedBeforeTheirExtension) {
    // The pid in the folder name keeps runs apart, and the subfolder dir.x puts a dot in a folder
    // name that must not be taken for an extension.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("gp-claim-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "dir.x");
    struct Case {
        const char* name;
        const char* second;
        const char* third;
    };
    const Case cases[] = {
        {"print.pdf", "print-2.pdf", "print-3.pdf"},
        {"noext", "noext-2", "noext-3"},
        {"dir.x/name", "dir.x/name-2", "dir.x/name-3"},
        {".hidden", ".hidden-2", ".hidden-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        // The first claim returns the path unchanged and creates the file, so later claims of the
        // same path are numbered from -2.
        EXPECT_EQ(kzhook::ClaimUnusedPath(path), path);
        EXPECT_EQ(kzhook::ClaimUnusedPath(path), (folder / c.second).string());
        EXPECT_EQ(kzhook::ClaimUnusedPath(path), (folder / c.third).string());
        EXPECT_TRUE(std::filesystem::exists(folder / c.third));
    }
    // errno is cleared first so that ENOENT shows it was set by the claim, whose parent folder
    // does not exist and is not created.
    errno = 0;
    EXPECT_FALSE(kzhook::ClaimUnusedPath((folder / "missing" / "x.pdf").string()));
    EXPECT_EQ(errno, ENOENT);
    std::filesystem::remove_all(folder);
}

// The target lies two folders deep inside a read-only folder, and the errno from SaveToFile must
// equal the one RunInReadOnlyFolder expects for that folder.
TEST(KzhookFiles, AFolderThatCantBeMadeIsNamedAsTheCause) {
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("kzhook-read-only-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch / "read-only");
    const std::string bmp = (scratch / "picture.bmp").string();
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(bmp), "BMP");
    glasspane::image::Picture picture;
    // Format 1 is the one the extension test pairs with bmp.
    ASSERT_TRUE(picture.Load(bmp, 1));
    kzhook::HookSettings settings;
    settings.folder = (scratch / "read-only" / "shots" / "today").string();
    const auto run = platform::testing::RunInReadOnlyFolder((scratch / "read-only").string(), [&] {
        errno = 0;
        return kzhook::SaveToFile(picture, settings, "shot") ? 0 : errno;
    });
    // The scratch folder is removed before any skip, so a skipped run leaves nothing behind.
    std::filesystem::remove_all(scratch);
    // Skipping is allowed only when SkipIsFailure says it does not count as a failure.
    if (!run.ready) {
        ASSERT_FALSE(platform::testing::SkipIsFailure()) << "no read-only folder can be made here";
        GTEST_SKIP() << "no read-only folder can be made here";
    }
    EXPECT_EQ(run.got, run.expected) << std::strerror(run.got);
}

// A file the writer fails to fill is not left behind, and its error is the
// one the caller sees (EIO where the writer set none).
TEST(KzhookFiles, ADatedFileThatFailsIsRemovedWithItsReason) {
    // The folder ends with a slash, and it is deleted before each case, so the writer's file can
    // exist only if WriteDatedFile made the folder again.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kzhook-dated-" + std::to_string(::getpid()));
    kzhook::HookSettings settings;
    settings.folder = folder.string() + "/";
    struct Case {
        int writerError; // -1: the writer succeeds
        int expected;
    };
    // -1 lets the writer succeed, ENOSPC must reach the caller unchanged, and a failure with errno
    // 0 must be reported as EIO.
    for (const Case c : {Case{-1, 0}, Case{ENOSPC, ENOSPC}, Case{0, EIO}}) {
        SCOPED_TRACE(c.writerError);
        std::filesystem::remove_all(folder);
        std::string claimed;
        errno = 0;
        const auto written = kzhook::WriteDatedFile(settings, "Screen", [&](const std::string& path) {
            claimed = path;
            errno = c.writerError;
            return c.writerError < 0;
        });
        EXPECT_EQ(written ? 0 : errno, c.expected);
        EXPECT_EQ(std::filesystem::exists(claimed), c.expected == 0) << claimed;
        // Whatever the outcome, the claimed name starts with the given prefix and a dash.
        EXPECT_EQ(std::filesystem::path(claimed).filename().string().rfind("Screen-", 0), 0u) << claimed;
    }
    std::filesystem::remove_all(folder);
}

// Intervals from 1 to 604800 and ports from 1 to 65535 are accepted, with spaces around the number
// allowed. Zero, empty text, a sign, trailing letters and a value past 32 bits yield nothing.
TEST(KzhookServiceSettings, TypedNumbersCountOnlyInTheirRange) {
    struct Case {
        const char* text;
        std::optional<uint32_t> interval;
        std::optional<uint16_t> port;
    };
    for (const Case& c :
         {Case{"1", 1u, uint16_t(1)}, Case{" 60 ", 60u, uint16_t(60)}, Case{"65535", 65535u, uint16_t(65535)},
          Case{"70000", 70000u, std::nullopt}, Case{"604800", 604800u, std::nullopt},
          Case{"604801", std::nullopt, std::nullopt}, Case{"0", std::nullopt, std::nullopt},
          Case{"", std::nullopt, std::nullopt}, Case{"-5", std::nullopt, std::nullopt},
          Case{"12a", std::nullopt, std::nullopt}, Case{"4294967297", std::nullopt, std::nullopt}}) {
        EXPECT_EQ(kzhook::IntervalFromText(c.text), c.interval) << c.text;
        EXPECT_EQ(kzhook::PortFromText(c.text), c.port) << c.text;
    }
}

// A trailing slash in HOME is dropped so that ~/shots gets a single slash. Only a leading ~ or ~/
// is expanded, and TargetFolder appends a slash.
TEST(KzhookFiles, ALeadingTildeIsTheHomeFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string base =
        std::string(home).back() == '/' ? std::string(home).substr(0, std::strlen(home) - 1) : home;
    EXPECT_EQ(kzhook::ExpandHome("~"), base);
    EXPECT_EQ(kzhook::ExpandHome("~/shots"), base + "/shots");
    EXPECT_EQ(kzhook::ExpandHome("~other/shots"), "~other/shots");
    EXPECT_EQ(kzhook::ExpandHome("/tmp/~/x"), "/tmp/~/x");
    EXPECT_EQ(kzhook::ExpandHome(""), "");
    kzhook::HookSettings settings;
    settings.folder = "~/shots";
    EXPECT_EQ(settings.TargetFolder(), base + "/shots/");
}

} // namespace

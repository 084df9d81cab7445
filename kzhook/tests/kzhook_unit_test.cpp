#include "kzhook/destinations.h"
#include "kzhook/hot_keys.h"
#include "kzhook/snapshot.h"

#include <gtest/gtest.h>

namespace {

using kzhook::Route;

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

TEST(KzhookHotKeys, TableCoversEveryModifierOnceWithItsName) {
    const char* expected[] = {"PrnSc", "Alt+PrnSc", "Ctrl+PrnSc", "Ctrl+Alt+PrnSc", "Shift+PrnSc", "Shift+Alt+PrnSc"};
    const uint32_t modifiers[] = {0, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < kzhook::kHotKeys.size(); ++i) {
        EXPECT_EQ(kzhook::kHotKeys[i].ShortName(), expected[i]);
        EXPECT_EQ(kzhook::kHotKeys[i].modifiers, modifiers[i]);
        EXPECT_EQ(kzhook::HotKeyWord(modifiers[i]), (0x2Cu << 16) | modifiers[i]);
    }
}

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

TEST(KzhookFiles, OnlySavableFormatsHaveExtensions) {
    EXPECT_EQ(kzhook::FormatExtension(4), "png");
    EXPECT_EQ(kzhook::FormatExtension(1), "bmp");
    EXPECT_EQ(kzhook::FormatExtension(3), "jpg");
    EXPECT_EQ(kzhook::FormatExtension(6), "tif");
    EXPECT_TRUE(kzhook::FormatExtension(2).empty());  // GIF can only be read here
    EXPECT_TRUE(kzhook::FormatExtension(0).empty());
}

} // namespace

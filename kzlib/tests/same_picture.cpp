/*
 * Compares a parsed BMP with a reference RGB picture pixel by pixel. An empty reference or a size
 * mismatch fails before any pixel is read. Otherwise every differing pixel is counted, and only
 * the first one in row order is described.
 */
#include "kzlib/tests/same_picture.h"

#include <string>

namespace kzlib_test {

::testing::AssertionResult SamePicture(const BmpFile& ours, const platform::testing::RgbPicture& reference) {
    // A reference width of 0 is taken to mean there is no reference picture.
    if (reference.width == 0) return ::testing::AssertionFailure() << "no reference picture";
    if (ours.width() != reference.width || static_cast<int>(ours.rows()) != reference.height)
        return ::testing::AssertionFailure() << "ours is " << ours.width() << "x" << ours.rows() << ", the reference "
                                             << reference.width << "x" << reference.height;
    long differing = 0;
    std::string first;
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            const uint8_t* want = reference.Pixel(x, y);
            const Rgb got = ours.at(x, y);
            if (got == Rgb{want[0], want[1], want[2]}) continue;
            // The post-increment builds the text only for the first mismatch; for example, a 2x1
            // picture that differs only at (1,0) reports "1 pixels differ, the first at (1,0)".
            if (differing++ == 0)
                first = "(" + std::to_string(x) + "," + std::to_string(y) + "): ours " + std::to_string(got.red) + "," +
                        std::to_string(got.green) + "," + std::to_string(got.blue) + ", the reference's " +
                        std::to_string(want[0]) + "," + std::to_string(want[1]) + "," + std::to_string(want[2]);
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, the first at " << first;
}

} // namespace kzlib_test

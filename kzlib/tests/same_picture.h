// Comparing a captured BMP with the reference tool's picture of the same screen.
#pragma once

#include <gtest/gtest.h>

#include "kzlib/tests/bmp_file.h"
#include "platform/testing/sway_session.h"

namespace kzlib_test {

// Succeeds when both have the same size and every pixel the same colour;
// else says how many pixels differ and where the first is.
::testing::AssertionResult SamePicture(const BmpFile& ours, const platform::testing::RgbPicture& reference);

} // namespace kzlib_test

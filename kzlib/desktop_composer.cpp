/*
 * Builds one picture from several Wayland outputs with pixman, or passes a single plain output
 * straight through. writeDesktop takes that shortcut when shownAsCopied allows it; otherwise
 * composeDesktop sizes a canvas to the outputs' joint logical bounds at the largest scale and
 * draws each output into it through a transform built from its layout rectangle and wl_output
 * transform. The returned FrameView points into the caller's canvas, so the canvas must outlive
 * the write.
 */
#include "kzlib/desktop_composer.h"

#include <pixman.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>

namespace kzlib {
namespace {

// wl_shm names the two 32-bit formats by number and the rest by fourcc.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Only these four formats map to pixman; 0 marks any other format, and composable reports that
// format as unreadable.
pixman_format_code_t pixmanFormat(uint32_t shmFormat) {
    switch (shmFormat) {
    case WL_SHM_FORMAT_ARGB8888: return PIXMAN_a8r8g8b8;
    case WL_SHM_FORMAT_XRGB8888: return PIXMAN_x8r8g8b8;
    case fourcc('A', 'B', '2', '4'): return PIXMAN_a8b8g8r8;
    case fourcc('X', 'B', '2', '4'): return PIXMAN_x8b8g8r8;
    default: return static_cast<pixman_format_code_t>(0);
    }
}

struct ImageUnref {
    void operator()(pixman_image_t* image) const noexcept { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageUnref>;

// wl_output transforms with an odd value (90, 270 and their flipped forms) swap the picture's
// width and height.
bool turnedByQuarter(int32_t transform) { return transform % 2 != 0; }

// The quarter turns of a transform, counted as the layout turns them.
double rotation(int32_t transform) {
    // Masking off the flipped bit gives a flipped transform the same angle as its plain one; the
    // mirroring is applied separately.
    switch (transform & ~WL_OUTPUT_TRANSFORM_FLIPPED) {
    case WL_OUTPUT_TRANSFORM_90: return M_PI / 2;
    case WL_OUTPUT_TRANSFORM_180: return M_PI;
    case WL_OUTPUT_TRANSFORM_270: return 3 * M_PI / 2;
    default: return 0;
    }
}

// How many picture pixels one logical unit of the output holds.
double logicalScale(const OutputPicture& output) {
    const uint32_t shown = turnedByQuarter(output.transform) ? output.pixels.height : output.pixels.width;
    // E.g. a 2560-pixel-wide picture on a 1280-unit-wide output gives 2.0; for a quarter-turned
    // output the picture's height is the shown width. A zero logical width gives 1.0 rather than a
    // division by zero.
    return output.width > 0 ? double(shown) / output.width : 1.0;
}

// One output shown as it was copied needs no composing.
bool shownAsCopied(const std::vector<OutputPicture>& pictures) {
    const OutputPicture& only = pictures.front();
    return pictures.size() == 1 && only.transform == WL_OUTPUT_TRANSFORM_NORMAL && !only.yInverted &&
           (only.shmFormat == WL_SHM_FORMAT_XRGB8888 || only.shmFormat == WL_SHM_FORMAT_ARGB8888);
}

} // namespace

bool composable(uint32_t shmFormat) { return pixmanFormat(shmFormat) != 0; }

FrameView composeDesktop(const std::vector<OutputPicture>& outputs, std::vector<uint32_t>& canvas) {
    if (outputs.empty()) return {};
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    double scale = 1.0;
    for (const OutputPicture& output : outputs) {
        left = std::min(left, output.x);
        top = std::min(top, output.y);
        right = std::max(right, output.x + output.width);
        bottom = std::max(bottom, output.y + output.height);
        // Because the scale starts at 1.0, it never drops below one pixel per logical unit.
        scale = std::max(scale, logicalScale(output));
    }
    // E.g. an output at (0,0) of 1920 by 1080 at scale 1 beside one at (1920,0) of 1280 by 720 at
    // scale 2 gives bounds of 3200 by 1080 and a 6400 by 2160 canvas. Fractions are truncated.
    const auto width = static_cast<uint32_t>((right - left) * scale);
    const auto height = static_cast<uint32_t>((bottom - top) * scale);
    // Where no output lies stays black.
    canvas.assign(std::size_t{width} * height, 0);
    // pixman draws straight into the canvas memory, with a stride of four bytes per pixel.
    const Image desktop(pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(width), static_cast<int>(height),
                                                 canvas.data(), static_cast<int>(width * 4)));
    for (const OutputPicture& output : outputs) {
        const FrameView& raw = output.pixels;
        // The const_cast only meets pixman's signature; the picture serves here as a composite
        // source.
        const Image picture(pixman_image_create_bits(
            pixmanFormat(output.shmFormat), static_cast<int>(raw.width), static_cast<int>(raw.height),
            reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(raw.pixels)), static_cast<int>(raw.stride)));
        const bool turned = turnedByQuarter(output.transform);
        const double shownWidth = turned ? raw.height : raw.width;
        const double shownHeight = turned ? raw.width : raw.height;
        // From the copied pixels to the desktop: about the picture's centre,
        // to logical units, turned and mirrored as the output shows it, then
        // to its place and the desktop's scale.
        pixman_f_transform toDesktop;
        // Each call appends its step after the earlier ones, so picture points go through them in
        // this order. Trace: a 2560 by 1440 untransformed picture of a 1280 by 720 output at x
        // 1920, with desktop scale 2, takes pixel (0,0) to (-1280,-720), (-640,-360), (0,0),
        // (1920,0) and then (3840,0).
        pixman_f_transform_init_identity(&toDesktop);
        pixman_f_transform_translate(&toDesktop, nullptr, -double(raw.width) / 2, -double(raw.height) / 2);
        pixman_f_transform_scale(&toDesktop, nullptr, output.width / shownWidth,
                                 output.height * (output.yInverted ? -1.0 : 1.0) / shownHeight);
        const double angle = rotation(output.transform);
        // Rounding keeps the cosine and sine at exactly 0, 1 or -1, so quarter turns add no
        // floating-point error.
        pixman_f_transform_rotate(&toDesktop, nullptr, std::round(std::cos(angle)), std::round(std::sin(angle)));
        pixman_f_transform_scale(&toDesktop, nullptr, output.transform & WL_OUTPUT_TRANSFORM_FLIPPED ? -1.0 : 1.0, 1.0);
        pixman_f_transform_translate(&toDesktop, nullptr, double(output.width) / 2, double(output.height) / 2);
        pixman_f_transform_translate(&toDesktop, nullptr, output.x - left, output.y - top);
        pixman_f_transform_scale(&toDesktop, nullptr, scale, scale);
        pixman_f_transform fromDesktop;
        // pixman maps each destination pixel back to a source position, so the image gets the
        // inverse transform.
        pixman_f_transform_invert(&fromDesktop, &toDesktop);
        pixman_transform fixed;
        pixman_transform_from_pixman_f_transform(&fixed, &fromDesktop);
        pixman_image_set_transform(picture.get(), &fixed);
        pixman_image_set_filter(picture.get(), PIXMAN_FILTER_BEST, nullptr, 0);
        // Only the output's own rectangle: beyond its edges the picture is
        // transparent and would wipe out its neighbours.
        const auto placeX = static_cast<int>((output.x - left) * scale);
        const auto placeY = static_cast<int>((output.y - top) * scale);
        // Source and destination origins are the same because the transform already maps desktop
        // coordinates to the picture. SRC replaces the canvas pixels rather than blending with
        // them.
        pixman_image_composite32(PIXMAN_OP_SRC, picture.get(), nullptr, desktop.get(), placeX, placeY, 0, 0, placeX,
                                 placeY, static_cast<int>(output.width * scale),
                                 static_cast<int>(output.height * scale));
    }
    return {reinterpret_cast<const uint8_t*>(canvas.data()), width, height, std::size_t{width} * 4};
}

bool writeDesktop(const std::vector<OutputPicture>& outputs, const Destination& to, std::vector<uint32_t>& canvas,
                  std::vector<uint8_t>& staging) {
    if (outputs.empty()) {
        errno = ENODEV;
        return false;
    }
    return writeFrame(shownAsCopied(outputs) ? outputs.front().pixels : composeDesktop(outputs, canvas), to, staging);
}

} // namespace kzlib

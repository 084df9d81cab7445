// Puts the outputs' pictures together as the desktop shows them: each turned
// by its transform and placed at its logical position, all at the largest
// output scale among them, so that nothing of a scaled output is lost.
#pragma once

#include <cstdint>
#include <vector>

#include "kzlib/destination.h"
#include "kzlib/frame_writer.h"

namespace kzlib {

struct OutputPicture {
    FrameView pixels;   // as the compositor copied them, before the transform
    uint32_t shmFormat; // wl_shm format of the pixels
    int32_t transform;  // wl_output_transform
    bool yInverted;     // rows bottom row first
    int32_t x, y;       // logical rectangle in the layout
    int32_t width, height;
};

// Formats the composer can read.
bool composable(uint32_t shmFormat);

// The pixels of the composed picture, kept in `canvas`.
FrameView composeDesktop(const std::vector<OutputPicture>& outputs, std::vector<uint32_t>& canvas);

// Writes the desktop as a BMP: one plain output as it was copied, several
// composed in `canvas`. False with errno set when it cannot be written.
bool writeDesktop(const std::vector<OutputPicture>& outputs, const Destination& to, std::vector<uint32_t>& canvas,
                  std::vector<uint8_t>& staging);

} // namespace kzlib

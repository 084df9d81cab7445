/*
 * Writes a FrameView as a 32-bit BMP. An in-memory destination gets top-down rows in a block
 * reserved at the planned file size, and a descriptor gets bottom-up rows. Rows are added as
 * references to the frame's pixels, so the frame must stay valid until the final flush.
 */
#include "kzlib/frame_writer.h"

#include <cerrno>

#include "kzlib/bmp_layout.h"
#include "kzlib/file_sink.h"

namespace kzlib {

bool writeFrame(const FrameView& frame, const Destination& to, std::vector<uint8_t>& staging) {
    if (!to.usable()) {
        errno = EBADF;
        return false;
    }
    BmpLayout layout;
    if (!planBmp(frame.width, frame.height, 32, layout)) return false;
    layout.topDown = to.inMemory();
    uint8_t* memory = nullptr;
    if (to.inMemory() && !(memory = static_cast<uint8_t*>(to.reserve(to.context, layout.fileSize())))) {
        errno = ENOMEM;
        return false;
    }
    FileSink sink = to.inMemory() ? FileSink(memory, layout.fileSize(), staging) : FileSink(to.fd, staging);
    const auto headers = bmpHeaders(layout);
    sink.add(headers.data(), headers.size());
    // Only width*4 bytes of each row are taken, so padding in the frame's stride never reaches the
    // file.
    const std::size_t rowBytes = std::size_t{frame.width} * 4;
    if (layout.topDown) {
        for (uint32_t row = 0; row < frame.height; ++row) sink.add(frame.pixels + row * frame.stride, rowBytes);
    } else {
        // `row-- > 0` runs from height-1 down to 0, and a height of 0 adds no rows.
        for (uint32_t row = frame.height; row-- > 0;) sink.add(frame.pixels + row * frame.stride, rowBytes);
    }
    // Whatever the planned image size holds beyond the rows that were added is filled with zeros
    // at the end.
    sink.addZeros(layout.imageSize - std::size_t{layout.rowBytes} * layout.height);
    return sink.flush();
}

} // namespace kzlib

/*
 * Captures the screen into a bitmap, encodes it as PNG into the workspace's buffer, then writes
 * that buffer to a dated file through a replacement file. One Workspace holds the capture buffer
 * and the encoded output for every step.
 */
#include "kzint/handover/direct_capture.h"
#include "image/bmp_capture.h"
#include "image/capture_source_setting.h"
#include "image/png_file.h"
#include "image/workspace.h"
#include "kzhook/file_names.h"
#include "platform/file_replacement.h"
#include "platform/write_all.h"

#include <cerrno>

namespace kzint {

std::optional<std::string> CaptureScreenToPngFile(const kzhook::HookSettings& settings, const std::string& output) {
    using namespace glasspane::image;
    // Applied first so that CaptureScreenBmp uses the source the setting chooses.
    ApplyCaptureSourceSetting();
    Workspace workspace;
    const CapturedBmp bmp = CaptureScreenBmp(workspace.capture, output.c_str());
    if (!bmp.bytes) return std::nullopt;
    const PixelView pixels = PixelsOfBmp(bmp.bytes, bmp.size);
    if (!WritePng(pixels, workspace.output, workspace)) {
        // Callers learn the cause only through errno.
        errno = EIO;
        return std::nullopt;
    }
    // The && chain stops at the first failing step, so Commit runs only after Open and the
    // complete write have both succeeded.
    return kzhook::WriteDatedFile(settings, "Screen", [&](const std::string& path) {
        platform::FileReplacement file(path);
        return file.Open() && platform::WriteAll(file.Fd(), workspace.output.data(), workspace.output.size()) &&
               file.Commit();
    });
}

} // namespace kzint

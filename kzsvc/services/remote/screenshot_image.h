#pragma once
#include "image/workspace_pool.h"
#include "kzsvc/services/remote/screenshot_request.h"

#include <string>

namespace glasspane::image {
class Picture;
} // namespace glasspane::image

namespace kzsvc {

// The largest picture a request may ask for after zoom and rotation: beyond
// it the zoom is left out, so that a request cannot make the service take
// gigabytes of memory.
inline constexpr double kMaxAnswerSide = 16384;
inline constexpr double kMaxAnswerPixels = 64.0 * 1024 * 1024;
// Buffers beyond this (a picture zoomed far beyond the screen) are not kept
// between answers; a 4K screen's capture still is.
inline constexpr size_t kKeptBufferBytes = size_t(48) << 20;

struct screenshot_answer {
    bool captured = false;
    int error = 0;              // the system's error number when there is no answer
    int format = 0;             // what the answer holds: the requested format, or BMP when that could not be written
    std::string fallbackReason; // why the requested format was not written
    std::string failure;        // why the screen could not be captured (source named)
};

// Negative, grey scale, rotation, zoom, in this order, as the request asks.
void TransformAsRequested(const screenshot_request& request, glasspane::image::Picture& picture);

// Captures the whole desktop, or the output the request names, into the workspace (memory, no file), transforms
// the picture as the request asks (negative, grey scale, rotation, zoom, in
// this order) and encodes it into workspace.output in the requested format.
// A format that is never written gets the capture as BMP, untransformed; a
// picture its encoder refuses (too large for the format) is sent as BMP. The picture waits for its share of
// the screenshot budget before it is transformed; out of budget counts as a
// failed capture with EBUSY.
screenshot_answer MakeScreenshot(const screenshot_request& request, glasspane::image::Workspace& workspace);

// The answer to a request, made in a workspace taken for it (waiting its
// turn; EAGAIN when none came free), its bytes then traded with `bytes` (a
// kept answer buffer, see answer_buffers): a slow reader keeps no workspace
// from the other requests, and the workspace keeps a grown buffer.
screenshot_answer AnswerScreenshot(const screenshot_request& request, glasspane::image::ByteBuffer& bytes);

// Why there is no answer, for the log.
std::string NoScreenshotReason(int error);

// The warm buffers of the process's screenshot answers, and how many are
// made at once.
glasspane::image::WorkspacePool& ScreenshotWorkspaces();

// Makes one picture that nobody is sent: the first answer would otherwise
// pay for the X connection, the shared-memory segment, the first pages of
// its buffers and the encoders' tables.
void WarmUpScreenshots();

// True only the first time a fallback from this format number is reported in
// the process, so that clients asking again and again fill no log. Numbers
// that name no format are clients' to choose: only the first few of them are
// reported, so that a client counting up fills no log either.
inline constexpr size_t kUnknownFormatsReported = 16;
bool FirstFallbackFrom(int format);

} // namespace kzsvc

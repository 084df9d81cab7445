/*
 * Captures one named output, crops it to the requested area and hands the picture to
 * DeliverSnapshot, so output captures follow the same routes as other snapshots. Failures are
 * reported through ReportCaptureFailure with an errno value.
 */
#include "kzhook/output_snapshot.h"
#include "image/screen_capture.h"
#include "image/workspace.h"
#include "kzhook/capture.h"

#include <cerrno>

#include <QRect>

namespace kzhook {

bool TakeOutputSnapshot(const std::string& output, const OutputArea& area, Route route, std::string_view label) {
    namespace image = glasspane::image;
    ApplyCaptureSettingsOnce();
    image::Workspace workspace;
    image::Picture picture;
    // errno is cleared first so that a failure which sets nothing is reported as EIO rather than
    // as a stale value.
    errno = 0;
    if (!image::CaptureScreen(picture, workspace, output)) {
        ReportCaptureFailure(errno ? errno : EIO);
        return false;
    }
    // The requested area is intersected with the image, so an area lying wholly outside the output
    // becomes empty and is refused with EINVAL.
    const QRect cut =
        area.Whole() ? picture.Image().rect() : QRect(area.x, area.y, area.width, area.height) & picture.Image().rect();
    if (cut.isEmpty()) {
        ReportCaptureFailure(EINVAL);
        return false;
    }
    // The picture's own pixels: the workspace goes before it does.
    picture.SetImage(picture.Image().copy(cut));
    return DeliverSnapshot(picture, route, label);
}

} // namespace kzhook

#pragma once

namespace glasspane::image {

class Picture;
class Workspace;

// Captures the whole screen with kzlib into workspace.capture and lets the
// picture use those bytes where they lie (see Picture::AdoptBmp). False,
// with errno set, when the capture fails.
bool CaptureScreen(Picture& picture, Workspace& workspace);

} // namespace glasspane::image

#pragma once

class QImage;

namespace cmlib::ui {

// Puts a picture on the clipboard. On Qt's Wayland platform a program may set
// the clipboard only while one of its windows has the keyboard focus, which a
// capture started by a key bound in the compositor never has: there the
// picture goes to wl-copy (package wl-clipboard) as a PNG, which serves it
// until something else is copied. Elsewhere, or without wl-copy, Qt's
// clipboard serves it for as long as this process runs (also when wl-copy
// fails).
void SetClipboardImage(const QImage& image);

} // namespace cmlib::ui

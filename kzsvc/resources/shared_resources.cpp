#include "kzsvc/resources/shared_resources.h"
#include "cmlib/ui/dialog_builder.h"
#include "kzsvc/resources/resource.h"

namespace kzsvc::res {

namespace {

using namespace cmlib::ui;

// Generated at build time by kzsvc_icongen.
#include "kzsvc_icons.inc"

// The hidden window of application mode: a pop-up with caption and system
// menu, modal frame, no controls; it is never shown.
constexpr cmlib::res::Dialog kDialogs[] = {
    {ids::kHiddenDialog,
     "KZSVC",
     "MS Shell Dlg",
     8,
     31,
     16,
     kDialogPopup | kDialogCaption | kDialogSystemMenu | kDialogModalFrame,
     {}},
};

} // namespace

std::span<const cmlib::res::Dialog> SharedDialogs() { return kDialogs; }

std::span<const cmlib::res::Image> SharedIcons() { return kIcons; }

} // namespace kzsvc::res

/*
 * Holds the program's own resources as the string source from construction, adds the Qt
 * application and a language module on demand, and shows errors through FormatMessageText, which
 * fills one %s without reading the format as printf input.
 */
#include "kzint/app/module.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/message_box.h"
#include "kzint/resources/kzint_resources.h"
#include "kzint/resources/resource.h"
#include "platform/process.h"

#include <cstdio>

namespace kzint {

namespace {
constexpr size_t kMaxFormatLength = 3072;
} // namespace

CKZIntModule::CKZIntModule() : Environment(nullptr, std::string(cmlib::kEnvironmentKey).c_str()) {
    // Makes the program's own strings the instance at once, so ShowError before InitUserInterface
    // still finds its caption and format.
    cmlib::res::SetResourceInstance(OwnModule());
}

CKZIntModule::~CKZIntModule() = default;

const cmlib::res::ResourceModule& CKZIntModule::OwnModule() {
    // Built on the first call and kept for the life of the process.
    static const cmlib::res::ResourceModule own(platform::ProgramPath(), &res::OwnTable());
    return own;
}

bool CKZIntModule::InitUserInterface() {
    // Repeat calls keep the first application; only the language module is looked up again.
    if (!application_) application_ = std::make_unique<cmlib::ui::ApplicationModule>();
    if (auto module = language_.LoadResourceModule(OwnModule())) language_.SetResourceInstance(*module);
    return cmlib::ui::ApplicationModule::HasDisplay();
}

void CKZIntModule::ShowError(const std::string& text) const {
    const cmlib::res::ResourceModule& resources = cmlib::res::ResourceInstance();
    std::string shown = FormatMessageText(resources.StringOr(ids::kErrorFormat, "%s"), text);
    std::string caption = resources.StringOr(ids::kErrorCaption, "Error");
    // A box nobody can see would wait for ever.
    if (!cmlib::ui::DisplayReachable()) {
        std::fprintf(stderr, "kzint: %s: %s\n", caption.c_str(), shown.c_str());
        return;
    }
    cmlib::ui::ShowMessageBox(shown, caption, cmlib::ui::MessageIcon::Warning);
}

std::string FormatMessageText(std::string_view format, std::string_view text) {
    // A format this long is returned untouched: no %% is folded and no %s filled.
    if (format.size() >= kMaxFormatLength) return std::string(format);
    std::string out;
    bool inserted = false;
    // For example format "Failed: %s (%d%%)" with text "x" gives "Failed: x (%d%)": %d is copied
    // as it is, and a second %s would stay too.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && !inserted) {
                out += text;
                inserted = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace kzint

#include "kzint/app/module.h"
#include "cmlib/ui/application_module.h"
#include "cmlib/ui/message_box.h"
#include "kzint/resources/kzint_resources.h"
#include "kzint/resources/resource.h"
#include "platform/process.h"

namespace kzint {

namespace {
constexpr size_t kMaxFormatLength = 3072;
}

CKZIntModule::CKZIntModule() : Environment(nullptr, std::string(cmlib::kEnvironmentKey).c_str()) {
    cmlib::res::SetResourceInstance(OwnModule());
}

CKZIntModule::~CKZIntModule() = default;

const cmlib::res::ResourceModule& CKZIntModule::OwnModule() {
    static const cmlib::res::ResourceModule own(platform::ProgramPath(), &res::OwnTable());
    return own;
}

void CKZIntModule::InitUserInterface() {
    if (!application_) application_ = std::make_unique<cmlib::ui::ApplicationModule>();
    if (auto module = language_.LoadResourceModule(OwnModule())) language_.SetResourceInstance(*module);
}

void CKZIntModule::ShowError(const std::string& text) const {
    const cmlib::res::ResourceModule& resources = cmlib::res::ResourceInstance();
    cmlib::ui::ShowMessageBox(FormatMessageText(resources.StringOr(ids::kErrorFormat, "%s"), text),
                              resources.StringOr(ids::kErrorCaption, "Error"), cmlib::ui::MessageIcon::Warning);
}

std::string FormatMessageText(std::string_view format, std::string_view text) {
    if (format.size() >= kMaxFormatLength) return std::string(format);
    std::string out;
    bool inserted = false;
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

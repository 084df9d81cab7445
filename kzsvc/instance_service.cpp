#include "kzsvc/instance_service.h"
#include "cmlib/service/instance_event.h"
#include "kzsvc/host.h"

#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace kzsvc {

namespace {
constexpr uint32_t kInstanceFlags = 3; // session and desktop
} // namespace

CKZInstanceService::CKZInstanceService(const char* identifier, const cmlib::res::ResourceModule& moduleInstance,
                                       uint32_t nameId, uint32_t displayNameId, uint32_t descriptionId,
                                       uint32_t fourthId, const char* messageModule)
    : ntservice(moduleInstance, nameId, displayNameId, descriptionId, fourthId, messageModule),
      identifier_(identifier) {}

cmlib::InstanceTest CKZInstanceService::TestInstance() {
    cmlib::InstanceTest test = TestInstanceOf(identifier_);
    if (test.state == cmlib::InstanceState::HeldByOtherUser) {
        const std::string text = cmlib::InstanceNameTakenText(Name(), test);
        Log().Error("%s\n", text.c_str());
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    return test;
}

void CKZInstanceService::ApplyResourceModule() { ReapplyResourceModule(); }

bool CKZInstanceService::SignalStop() {
    return StopInstancesOf(identifier_, Name(), [](const cmlib::StopReportLine& line) {
        if (line.failure)
            Log().Warning("%s\n", line.text.c_str());
        else
            Log().Information("%s\n", line.text.c_str());
    });
}

std::vector<std::string> CKZInstanceService::TrayHostCommand() const {
    return {platform::ProgramPath(), std::string(kTrayHostSwitch), std::to_string(GetResourceID())};
}

void CKZInstanceService::OnTrayDisplayChange(cmlib::TrayDisplay change) {
    const char* display = std::getenv("DISPLAY");
    if (change == cmlib::TrayDisplay::Shown)
        Log().Information("%s: its icon is shown on the display %s\n", Name().c_str(), display ? display : "");
    else if (change == cmlib::TrayDisplay::Back)
        Log().StateChange(cmlib::CLog::Change::Information, "%s: the display %s is back and shows the icon again\n",
                          Name().c_str(), display ? display : "");
    else
        Log().StateChange(cmlib::CLog::Change::Warning,
                          "%s: the display %s went away; the service runs on and shows its icon again when the "
                          "display is back\n",
                          Name().c_str(), display ? display : "");
}

platform::NamedEvent* CKZInstanceService::OpenInstanceEvent() const {
    if (IsServiceMode()) return nullptr;
    return cmlib::OpenOwnInstanceEvent(identifier_, kInstanceFlags);
}

} // namespace kzsvc

#include "kzsvc/instance_service.h"
#include "cmlib/service/instance_event.h"
#include "kzsvc/host.h"

namespace kzsvc {

namespace {
constexpr uint32_t kInstanceFlags = 3;  // session and desktop
}

CKZInstanceService::CKZInstanceService(const char* identifier, const cmlib::res::ResourceModule& moduleInstance,
                                       uint32_t nameId, uint32_t displayNameId, uint32_t descriptionId,
                                       uint32_t fourthId, const char* messageModule)
    : ntservice(moduleInstance, nameId, displayNameId, descriptionId, fourthId, messageModule),
      identifier_(identifier) {}

bool CKZInstanceService::IsInstanceRunning() {
    return InstanceEventRunning(identifier_);
}

void CKZInstanceService::ApplyResourceModule() {
    ReapplyResourceModule();
}

void CKZInstanceService::SignalStop() {
    SignalInstanceStop(identifier_);
}

platform::NamedEvent* CKZInstanceService::OpenInstanceEvent() const {
    if (IsServiceMode()) return nullptr;
    return cmlib::OpenOwnInstanceEvent(identifier_, kInstanceFlags);
}

} // namespace kzsvc

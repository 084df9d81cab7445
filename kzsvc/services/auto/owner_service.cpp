#include "kzsvc/services/auto/owner_service.h"
#include "cmlib/service/instance_event.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"

namespace kzsvc {

namespace {
constexpr uint32_t kInstanceFlags = 3;  // session and desktop

void OwnerServiceMain(uint32_t, char**) {
    LogServiceStart(ids::kAutoName);
}
} // namespace

CKZOwnerService::CKZOwnerService(const cmlib::res::ResourceModule& moduleInstance, uint32_t nameId,
                                 uint32_t displayNameId, uint32_t descriptionId, uint32_t fourthId,
                                 const char* messageModule)
    : ntservice(moduleInstance, nameId, displayNameId, descriptionId, fourthId, messageModule) {}

CKZOwnerService::~CKZOwnerService() {
    Stop(1000);
    stopEvent_ = nullptr;
}

uint32_t CKZOwnerService::GetResourceID() const {
    return ids::kAutoResource;
}

cmlib::ntservice::ServiceMain CKZOwnerService::GetServiceMain() const {
    return OwnerServiceMain;
}

bool CKZOwnerService::IsInstanceRunning() {
    return InstanceEventRunning(kIdentifier);
}

void CKZOwnerService::ApplyResourceModule() {
    ReapplyResourceModule();
}

void CKZOwnerService::SignalStop() {
    SignalInstanceStop(kIdentifier);
}

int32_t CKZOwnerService::OnPrepareRun() {
    if (!IsServiceMode()) stopEvent_ = cmlib::OpenOwnInstanceEvent(kIdentifier, kInstanceFlags);
    Start();
    return 0;
}

int32_t CKZOwnerService::OnPrepareStop() {
    Stop(1000);
    return 0;
}

uint32_t CKZOwnerService::Run() {
    return WatchStopRequest(*this, KillEvent(), IsServiceMode() ? nullptr : stopEvent_);
}

} // namespace kzsvc

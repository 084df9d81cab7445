#include "kzsvc/services/auto/owner_service.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"

namespace kzsvc {

namespace {
constexpr uint32_t kWorkerStopTimeoutMs = 1000;

void OwnerServiceMain(uint32_t, char**) {
    LogServiceStart(ids::kAutoName);
}
} // namespace

CKZOwnerService::CKZOwnerService(const cmlib::res::ResourceModule& moduleInstance, uint32_t nameId,
                                 uint32_t displayNameId, uint32_t descriptionId, uint32_t fourthId,
                                 const char* messageModule)
    : CKZInstanceService(kIdentifier, moduleInstance, nameId, displayNameId, descriptionId, fourthId,
                         messageModule) {}

CKZOwnerService::~CKZOwnerService() {
    Stop(kWorkerStopTimeoutMs);
}

uint32_t CKZOwnerService::GetResourceID() const {
    return ids::kAutoResource;
}

cmlib::ntservice::ServiceMain CKZOwnerService::GetServiceMain() const {
    return OwnerServiceMain;
}

int32_t CKZOwnerService::OnPrepareRun() {
    stopEvent_ = OpenInstanceEvent();
    Start();
    return 0;
}

int32_t CKZOwnerService::OnPrepareStop() {
    Stop(kWorkerStopTimeoutMs);
    return 0;
}

uint32_t CKZOwnerService::Run() {
    return WatchStopRequest(*this, KillEvent(), stopEvent_);
}

} // namespace kzsvc

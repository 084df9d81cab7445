#pragma once
#include "kzsvc/instance_service.h"

namespace kzsvc {

// The remote screenshot service "kzremotesvc".
class CKZRemoteService final : public CKZInstanceService {
public:
    static constexpr const char* kIdentifier = "4F2D81A6C09E4b7a93E5D17C28B06F51";

    CKZRemoteService(const cmlib::res::ResourceModule& moduleInstance, uint32_t nameId, uint32_t displayNameId,
                     uint32_t descriptionId, uint32_t fourthId, const char* messageModule);
    ~CKZRemoteService() override;

    uint32_t GetResourceID() const override;
    ServiceMain GetServiceMain() const override;
    int32_t OnPrepareRun() override;
    int32_t OnPrepareStop() override;

    // The watch thread: ends on its kill event, or closes the service's window
    // when another process signals the instance event.
    uint32_t Run() override;

private:
    platform::NamedEvent* instanceEvent_ = nullptr;
};

} // namespace kzsvc

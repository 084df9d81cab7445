#pragma once
#include "cmlib/service/ntservice.h"
#include "cmlib/thread/lite_thread.h"
#include "platform/named_event.h"

namespace kzsvc {

// The remote screenshot service "kzremotesvc".
class CKZRemoteService final : public cmlib::ntservice, public cmlib::CLiteThreadWrapper {
public:
    static constexpr const char* kIdentifier = "4F2D81A6C09E4b7a93E5D17C28B06F51";

    CKZRemoteService(const cmlib::res::ResourceModule& moduleInstance, uint32_t nameId, uint32_t displayNameId,
                    uint32_t descriptionId, uint32_t fourthId, const char* messageModule);
    ~CKZRemoteService() override;

    uint32_t GetResourceID() const override;
    bool SupportsInstances() const override { return true; }
    ServiceMain GetServiceMain() const override;
    bool IsInstanceRunning() override;
    void ApplyResourceModule() override;
    void SignalStop() override;
    uint32_t GetServiceType() const override { return 0x120; }
    int32_t OnPrepareRun() override;
    int32_t OnPrepareStop() override;

    uint32_t Run() override;

private:
    // The instance event, watched while in application mode.
    platform::NamedEvent* instanceEvent_ = nullptr;
};

} // namespace kzsvc

#pragma once
#include "cmlib/service/ntservice.h"
#include "cmlib/thread/lite_thread.h"
#include "platform/named_event.h"

#include <string>
#include <vector>

namespace kzsvc {

// What both hosted services share: one worker thread, instances by name, and
// a single running instance per user, display and session, found and stopped
// through the instance event of the service's identifier.
class CKZInstanceService : public cmlib::ntservice, public cmlib::CLiteThreadWrapper {
public:
    CKZInstanceService(const char* identifier, const cmlib::res::ResourceModule& moduleInstance, uint32_t nameId,
                       uint32_t displayNameId, uint32_t descriptionId, uint32_t fourthId, const char* messageModule);
    ~CKZInstanceService() override = default;

    bool SupportsInstances() const override { return true; }
    // Logs and tells when another user's process holds the instance name.
    cmlib::InstanceTest TestInstance() override;
    void ApplyResourceModule() override;
    // Stops this user's instance on this display (every display without one)
    // and says what it did, on the terminal and in the log.
    bool SignalStop() override;
    uint32_t GetServiceType() const override { return 0x120; }
    // The icon is shown by this program started again as its tray host, so
    // that the service runs on when its display goes away.
    std::vector<std::string> TrayHostCommand() const override;
    void OnTrayDisplayChange(cmlib::TrayDisplay change) override;

    const char* Identifier() const noexcept { return identifier_; }

protected:
    // This process's instance event, or nullptr outside application mode.
    platform::NamedEvent* OpenInstanceEvent() const;

private:
    const char* identifier_;
};

} // namespace kzsvc

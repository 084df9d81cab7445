#pragma once
#include "kzsvc/instance_service.h"

#include <memory>
#include <variant>

namespace kzsvc {

class kzremote_socket_manager;
class kzremotes_socket_manager;

// The remote screenshot service "kzremotesvc": one HTTP or HTTPS listener
// from its settings while it runs.
class CKZRemoteService final : public CKZInstanceService {
public:
    static constexpr const char* kIdentifier = "4F2D81A6C09E4b7a93E5D17C28B06F51";
    static constexpr int kBacklog = 2147483647;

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

    bool HasListener() const noexcept { return !std::holds_alternative<std::monostate>(listener_); }
    bool IsSecure() const noexcept { return secure_; }
    // Port the listener listens on; 0 when there is none.
    uint16_t ListenerPort() const;

private:
    using Listener = std::variant<std::monostate, std::unique_ptr<kzremote_socket_manager>,
                                  std::unique_ptr<kzremotes_socket_manager>>;

    void StartListener();

    Listener listener_;
    bool secure_ = false;
    platform::NamedEvent* instanceEvent_ = nullptr;
};

} // namespace kzsvc

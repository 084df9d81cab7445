#pragma once
#include "cmlib/env/resources.h"
#include "cmlib/service/ntservice.h"
#include "cmlib/service/user_unit.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cmlib {

struct InstallationReport;
struct UserUnit;

// Owns the hosted services of a program and runs its command line: one mode
// per process (application mode, stop request, installation commands, or the
// service dispatcher).
class ntservice_mgr {
public:
    using ServiceMap = std::map<std::string, std::unique_ptr<ntservice>>;

    ntservice_mgr() = default;
    virtual ~ntservice_mgr();
    ntservice_mgr(const ntservice_mgr&) = delete;
    ntservice_mgr& operator=(const ntservice_mgr&) = delete;

    // Creates a service and enters it under its name; an entry of that name is replaced.
    template <typename Service>
    Service* AddService(const res::ResourceModule& moduleInstance, uint32_t nameId, uint32_t displayNameId,
                        uint32_t descriptionId, uint32_t fourthId, const char* messageModule) {
        auto service =
            std::make_unique<Service>(moduleInstance, nameId, displayNameId, descriptionId, fourthId, messageModule);
        Service* added = service.get();
        Enter(std::move(service));
        return added;
    }

    // The service of that name, with the instance name applied when one is given.
    ntservice* FindService(std::string_view serviceName, std::string_view instanceName);

    // 1 when a command switch was handled or the usage box shown, 0 after
    // dispatcher mode. args[0] is the program path.
    int RunCommandLine(std::vector<std::string> args, bool allServices);
    int RunCommandLine(const char* commandLine, bool allServices);

    void RunAsWindow(std::string_view serviceName, std::string_view instanceName);
    void StopAsWindow(std::string_view serviceName, std::string_view instanceName);
    void Install(std::string_view serviceName, std::string_view instanceName);
    void Uninstall(std::string_view serviceName, std::string_view instanceName);
    void Start(std::string_view serviceName, std::string_view instanceName);
    void Kill(std::string_view serviceName, std::string_view instanceName);

    const ServiceMap& Services() const noexcept { return services_; }

    // The process's exit status after RunCommandLine: 1 when a stop request
    // stopped nothing (or left an instance running), application mode failed
    // to start or stop its service, or an installation command failed;
    // kExitStatusCannotRunHere (user_unit.h) when application mode can't run
    // in this session (another user holds the instance name, or a Wayland
    // session has no X display); else 0.
    int ExitStatus() const noexcept { return exitStatus_; }

    // How the installation commands name the product's units and host.
    void SetUnitProduct(UnitProduct names) { unitProduct_ = std::move(names); }

    static const char* const kUsageText;
    static const char* const kUsageCaption;

private:
    void Enter(std::unique_ptr<ntservice> service);
    int RunDispatcher(const std::string& instanceName);
    // Runs an installation command on a known service and reports it on the
    // standard output, or on the standard error when it failed.
    void RunInstallation(std::string_view serviceName, std::string_view instanceName,
                         InstallationReport (*command)(const UserUnit&));

    ServiceMap services_;
    int exitStatus_ = 0;
    UnitProduct unitProduct_;
};

} // namespace cmlib

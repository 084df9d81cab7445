/*
 * Parses a service program's command line and routes it. With no command, or an unknown one, all
 * registered services go to the service dispatcher. Otherwise the named service is found and is
 * installed, removed, started or stopped as a systemd user unit, run in application mode, or asked
 * to stop. Services are registered with Enter under the name they have at that moment.
 * RunCommandLine returns 1 on every path except the dispatcher, and how a command went is recorded
 * in exitStatus_.
 */
#include "cmlib/service/ntservice_mgr.h"
#include "cmlib/service/arg_splitter.h"
#include "cmlib/service/dispatcher.h"
#include "cmlib/service/systemd_user.h"
#include "cmlib/ui/message_box.h"
#include "platform/process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace cmlib {

const char* const ntservice_mgr::kUsageCaption = "Information";
const char* const ntservice_mgr::kUsageText =
    "Usage:\n\r /r, /regserver, /service\t\tRegisters service in SCM database\n\r /rd\t\t\t\tRegisters service "
    "with debug mode on\n\r /u, /unregserver\t\t\tRemoves service from SCM\n\r /d\t\t\t\tRuns as a regular "
    "application\n\r /ds\t\t\t\tStops as a regular application\n\r /start\t\t\t\tStarts service (if "
    "registered)\n\r /kill\t\t\t\tStops the service (if running)\n\r /sname <service_name>\t\t\t\tService "
    "namen\r /iname <instance_name>\t\t\t\tInstance name (if service support multiple instances)\n\rSample:\n\r "
    "myexe.exe /d /sname svc1\n\r";

namespace {

void ToLower(std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
}

void ToUpper(std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
}

enum class Command { Install, Uninstall, Start, Kill, Application, StopApplication, None };

Command ParseCommand(const std::string& command) {
    struct Row {
        const char* text;
        Command command;
    };
    // Matching is exact against the lower-cased command text, so "/D" and "-debug" both give
    // Application.
    static constexpr Row kTable[] = {
        {"r", Command::Install},
        {"regserver", Command::Install},
        {"service", Command::Install},
        {"i", Command::Install},
        {"install", Command::Install},
        {"u", Command::Uninstall},
        {"unregserver", Command::Uninstall},
        {"s", Command::Start},
        {"start", Command::Start},
        {"k", Command::Kill},
        {"kill", Command::Kill},
        {"d", Command::Application},
        {"debug", Command::Application},
        {"ds", Command::StopApplication},
        {"debug_stop", Command::StopApplication},
    };
    for (const Row& row : kTable)
        if (command == row.text) return row.command;
    return Command::None;
}

} // namespace

ntservice_mgr::~ntservice_mgr() {
    // Every service is destroyed first; only then are the emptied entries removed from the map.
    for (auto& [name, service] : services_) service.reset();
    services_.clear();
}

void ntservice_mgr::Enter(std::unique_ptr<ntservice> service) {
    std::string name = service->Name();
    // The key is the name at entry time: a later SetInstanceName changes Name() but not the key. A
    // second service with the same name replaces and destroys the first.
    services_[name] = std::move(service);
}

ntservice* ntservice_mgr::FindService(std::string_view serviceName, std::string_view instanceName) {
    auto it = services_.find(std::string(serviceName));
    if (it == services_.end()) return nullptr;
    // Each lookup with an instance name appends it again, so two lookups with "A" turn "svc" into
    // "svc$A$A" when the service supports instances.
    if (!instanceName.empty()) it->second->SetInstanceName(std::string(instanceName));
    return it->second.get();
}

int ntservice_mgr::RunCommandLine(const char* commandLine, bool allServices) {
    // A null command line is treated as empty, which leads to the dispatcher.
    return RunCommandLine(SplitCommandLine(commandLine ? commandLine : ""), allServices);
}

int ntservice_mgr::RunCommandLine(std::vector<std::string> args, bool /*allServices*/) {
    if (args.size() > kMaxArguments) args.resize(kMaxArguments);
    // When only the program path, or nothing at all, is given, the services run under the
    // dispatcher.
    if (args.size() < 2) return RunDispatcher({});

    ToLower(args[1]);
    // The switch character is never examined; an empty entry is no command.
    std::string command = args[1].empty() ? std::string() : args[1].substr(1);
    std::string serviceName, instanceName;
    bool hasService = false, hasInstance = false;
    // The scan starts at index 0, so the program path is checked too; an option in the last
    // position has no value and is skipped.
    for (size_t i = 0; i < args.size(); ++i) {
        ToLower(args[i]);
        if (args[i].empty() || i + 1 >= args.size()) continue;
        std::string_view option = std::string_view(args[i]).substr(1);
        if (option == "sname") {
            serviceName = args[i + 1];
            hasService = true;
        } else if (option == "iname") {
            instanceName = args[i + 1];
            hasInstance = true;
        }
    }
    // The next entry is lower-cased by the loop only after it was taken.
    ToLower(serviceName);
    ToLower(instanceName);
    // For {"prog", "/D", "/SName", "Svc1", "/iname", "x"}, this yields command "d", serviceName
    // "svc1" and instanceName "X".
    if (hasInstance) ToUpper(instanceName);

    Command parsed = ParseCommand(command);
    // An unrecognised command still runs the dispatcher and passes any -iname value to every
    // service.
    if (parsed == Command::None) return RunDispatcher(instanceName);
    if (!hasService) {
        ui::ShowMessageBox(kUsageText, kUsageCaption, ui::MessageIcon::Information);
        return 1;
    }
    switch (parsed) {
    case Command::Install: Install(serviceName, instanceName); break;
    case Command::Uninstall: Uninstall(serviceName, instanceName); break;
    case Command::Start: Start(serviceName, instanceName); break;
    case Command::Kill: Kill(serviceName, instanceName); break;
    case Command::Application: RunAsWindow(serviceName, instanceName); break;
    case Command::StopApplication: StopAsWindow(serviceName, instanceName); break;
    case Command::None: break;
    }
    return 1;
}

int ntservice_mgr::RunDispatcher(const std::string& instanceName) {
    std::vector<ServiceTableEntry> table;
    for (auto& [key, service] : services_) {
        if (!instanceName.empty()) service->SetInstanceName(instanceName);
        // The table is built after the instance suffix is appended, so the dispatcher sees the
        // suffixed names.
        table.push_back({service->Name(), service->GetServiceMain()});
    }
    StartServiceCtrlDispatcher(table); // its failure is not examined
    return 0;
}

void ntservice_mgr::RunAsWindow(std::string_view serviceName, std::string_view instanceName) {
    if (serviceName.empty()) return;
    ntservice* service = FindService(serviceName, instanceName);
    if (!service) return;
    const int32_t result = service->RunAsWindow();
    // Both results mean the service cannot run in this session, so they get their own exit status.
    if (result == ntservice::kInstanceNameTaken || result == ntservice::kNoXDisplay)
        exitStatus_ = kExitStatusCannotRunHere;
    else if (result < 0)
        exitStatus_ = 1; // it failed to start or stop: its unit starts it again
}

void ntservice_mgr::StopAsWindow(std::string_view serviceName, std::string_view instanceName) {
    if (serviceName.empty()) return;
    ntservice* service = FindService(serviceName, instanceName);
    // An unknown service leaves the status untouched. A stop that found nothing, or left something
    // running, sets the status to 1.
    if (service && !service->SignalStop()) exitStatus_ = 1;
}

// The service manager is the user's systemd: a service is installed as a
// user unit of the graphical session. An unknown service ends silently.
void ntservice_mgr::Install(std::string_view serviceName, std::string_view instanceName) {
    RunInstallation(serviceName, instanceName, InstallUserUnit);
}

void ntservice_mgr::Uninstall(std::string_view serviceName, std::string_view instanceName) {
    RunInstallation(serviceName, instanceName, UninstallUserUnit);
}

void ntservice_mgr::Start(std::string_view serviceName, std::string_view instanceName) {
    RunInstallation(serviceName, instanceName, StartUserUnit);
}

void ntservice_mgr::Kill(std::string_view serviceName, std::string_view instanceName) {
    RunInstallation(serviceName, instanceName, StopUserUnit);
}

void ntservice_mgr::RunInstallation(std::string_view serviceName, std::string_view instanceName,
                                    InstallationReport (*command)(const UserUnit&)) {
    if (serviceName.empty()) return;
    ntservice* service = FindService(serviceName, instanceName);
    if (!service) return;
    // The unit gets the service name as typed and lower-cased, without the "$" suffix. Its
    // instance name is the service's own, which is empty when the service does not support
    // instances.
    const UserUnit unit{platform::ProgramPath(), std::string(serviceName), service->InstanceName(),
                        service->DisplayName(),  service->Description(),   unitProduct_};
    const InstallationReport report = command(unit);
    // The report goes to standard output on success and to standard error on failure, prefixed
    // with the program's short name.
    std::fprintf(report.ok ? stdout : stderr, "%s: %s\n", program_invocation_short_name, report.text.c_str());
    if (!report.ok) exitStatus_ = 1;
}

} // namespace cmlib

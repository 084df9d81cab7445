// kzsvc: the host of the automatic and the remote screenshot service.
#include "cmlib/service/ntservice_mgr.h"
#include "cmlib/service/tray_host.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/auto/owner_service.h"
#include "kzsvc/services/remote/remote_service.h"

#include <openssl/ssl.h>

#include <charconv>
#include <clocale>
#include <csignal>

#include <string>
#include <vector>

namespace {

// What starting the socket library means here: a peer that goes away in the
// middle of an answer must cost the server a failed send, not the process.
void StartSockets() { ::signal(SIGPIPE, SIG_IGN); }

void InitializeTls() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_ssl(0, nullptr);
}

void LoadLanguageModule() {
    using namespace kzsvc;
    cmlib::res::SetResourceInstance(OwnModule());
    if (auto module = LanguageModule().LoadResourceModule(OwnModule())) {
        LoadedResourceModule() = *module;
        LanguageModule().SetResourceInstance(*module);
    }
}

// The exit status: that of the command (see ntservice_mgr::ExitStatus).
int Run(std::vector<std::string> args) {
    using namespace kzsvc;
    StartSockets();
    InitializeTls();
    LoadLanguageModule();
    Environment().Init(nullptr, std::string(cmlib::kEnvironmentKey).c_str());
    Log().SetEnvironment(&Environment());
    Log().Open(false, nullptr);

    cmlib::ntservice_mgr manager;
    manager.SetUnitProduct({"Glasspane", "glasspane-", "kzsvc"});
    manager.AddService<CKZOwnerService>(OwnModule(), ids::kAutoName, ids::kAutoDisplayName, ids::kAutoDescription, 0,
                                        "kzmsgs");
    manager.AddService<CKZRemoteService>(OwnModule(), ids::kRemoteName, ids::kRemoteDisplayName,
                                         ids::kRemoteDescription, 0, "kzmsgs");
    CurrentServiceManager() = &manager;
    manager.RunCommandLine(std::move(args), true);
    CurrentServiceManager() = nullptr;
    return manager.ExitStatus();
}

// A service's icon in a process of its own: no log, no services, only the
// icon in the user's language.
int RunTrayHost(const std::vector<std::string>& args) {
    LoadLanguageModule();
    uint32_t resourceId = 0;
    const std::string& id = args.size() == 3 ? args[2] : std::string();
    if (std::from_chars(id.data(), id.data() + id.size(), resourceId).ec != std::errc() || resourceId == 0) return 2;
    return cmlib::RunTrayHost(cmlib::kTrayChannelFd, resourceId);
}

} // namespace

int main(int argc, char** argv) {
    // Log times in the user's own date and time format from the first line on.
    std::setlocale(LC_ALL, "");
    // The shell has already cut the command line into arguments.
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() > 1 && args[1] == kzsvc::kTrayHostSwitch) return RunTrayHost(args);
    try {
        return Run(std::move(args));
    } catch (const std::exception& e) {
        kzsvc::Log().Error("kzsvc: %s\n", e.what());
    }
    return 0;
}

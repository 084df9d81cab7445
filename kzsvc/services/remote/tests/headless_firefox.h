#pragma once
#include "kzsvc/services/remote/tests/browser_link.h"
#include "kzsvc/services/remote/tests/page_browser.h"
#include "kzsvc/tests/process_support.h"

#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>
#include <memory>
#include <string>

// Firefox without a screen, as the remote service's page tests drive it.
namespace kzsvc::remote_test {

// One window of a headless Firefox, driven through its Marionette protocol
// (length-prefixed JSON over TCP). The browser listens on a loopback port it
// picks itself and names in its profile, so no port is guessed.
class HeadlessFirefox final : public PageBrowser {
public:
    // The program, "firefox-esr" or "firefox", or empty when neither is installed.
    static std::string Program();

    // profile: a fresh folder, which becomes its profile (and certificate
    // database, see ImportCertificates) and its $HOME.
    explicit HeadlessFirefox(const std::filesystem::path& profile);
    ~HeadlessFirefox() override; // quits the browser, killing it when it does not end
    HeadlessFirefox(const HeadlessFirefox&) = delete;
    HeadlessFirefox& operator=(const HeadlessFirefox&) = delete;

    void Navigate(const std::string& address) override;
    QJsonValue Evaluate(const std::string& expression) override;

private:
    QJsonObject Call(const char* command, const QJsonObject& params);
    std::string ReceiveMessage(const char* command);

    std::filesystem::path errorLog_;
    BrowserLink link_;
    std::unique_ptr<test::ChildProcess> process_;
    int lastId_ = 0;
};

// Lets the profile send its client certificate to any server that asks,
// without asking which.
void SelectFirefoxClientCertificateWithoutAsking(const std::filesystem::path& profile);

} // namespace kzsvc::remote_test

#pragma once
#include "kzsvc/services/remote/tests/browser_link.h"
#include "kzsvc/services/remote/tests/page_browser.h"
#include "kzsvc/tests/process_support.h"
#include "platform/unique_fd.h"

#include <QJsonObject>
#include <QJsonValue>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

// Chromium without a screen, as the remote service's page tests drive it.
namespace kzsvc::remote_test {

// One page of a headless Chromium, driven through the DevTools protocol over
// a socket the browser knows as its descriptors 3 and 4 (--remote-debugging-pipe):
// no port, so no other program on the machine can reach the browser.
class HeadlessBrowser final : public PageBrowser {
public:
    // home becomes the browser's $HOME (and holds its XDG configuration and
    // cache), where it finds its certificate database (.pki/nssdb); profile
    // is its own, fresh user data folder.
    HeadlessBrowser(const std::filesystem::path& home, const std::filesystem::path& profile);
    ~HeadlessBrowser() override; // closes the browser, killing it when it does not end
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    void Navigate(const std::string& address) override;
    QJsonValue Evaluate(const std::string& expression) override;

private:
    enum class Target { Browser, Page };
    QJsonObject Call(const char* method, const QJsonObject& params, Target target);
    QJsonObject ReceiveAnswer(int id, const char* method);

    std::filesystem::path errorLog_;
    BrowserLink link_;
    std::unique_ptr<test::ChildProcess> process_;
    QString session_;
    int lastId_ = 0;
};

// Makes the certificate database in folder (Chromium's: $HOME/.pki/nssdb,
// Firefox's: its profile) trust the CA for web sites and hold the client
// certificate and key of a PKCS#12 file.
void ImportCertificates(const std::filesystem::path& folder, const std::filesystem::path& caCertificate,
                        const std::filesystem::path& pkcs12, const std::filesystem::path& pkcs12PassFile);

// Lets the profile send a client certificate to the origin
// ("https://127.0.0.1:6013") without asking which.
void SelectClientCertificateWithoutAsking(const std::filesystem::path& profile, const std::string& origin);

} // namespace kzsvc::remote_test

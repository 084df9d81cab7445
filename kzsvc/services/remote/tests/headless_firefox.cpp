/*
 * Starts a headless Firefox with Marionette on a port it picks itself, and speaks that protocol
 * over a loopback TCP connection. The constructor appends quiet preferences to the profile's
 * user.js and removes any old port file. It then launches the browser and polls until the file
 * names a port. After that it connects, reads the greeting and opens a WebDriver session. Call
 * sends [0, id, command, params] as "length:json" and reads messages from the link's shared buffer
 * through ReceiveMessage. It returns only on the [1, id, error, result] answer with its own id.
 */
#include "kzsvc/services/remote/tests/headless_firefox.h"
#include "cmlib/sockets/tests/test_support.h"

#include <QJsonDocument>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kzsvc::remote_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Longer than this, a message's announced length is a fault.
constexpr size_t kLengthDigits = 20;

// Quiet and self-contained: nothing fetched from the network, nothing asked.
constexpr const char* kPreferences = R"(user_pref("marionette.port", 0);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.region.network.url", "");
user_pref("remote.prefs.recommended", true);
)";

} // namespace

// The shell's command -v looks the name up on PATH; firefox-esr is preferred when both exist.
std::string HeadlessFirefox::Program() {
    for (const char* name : {"firefox-esr", "firefox"}) {
        const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return name;
    }
    return {};
}

HeadlessFirefox::HeadlessFirefox(const fs::path& profile)
    : errorLog_(profile / "firefox-errors.log"), link_("firefox", errorLog_) {
    const std::string program = Program();
    if (program.empty()) throw std::runtime_error("firefox is not installed (scripts/install-deps.sh)");
    fs::create_directories(profile);
    {
        // Appending keeps any lines already added by SelectFirefoxClientCertificateWithoutAsking,
        // whichever of the two runs first.
        std::ofstream preferences(profile / "user.js", std::ios::app);
        preferences << kPreferences;
        if (!preferences.flush()) throw std::runtime_error("cannot write the browser's preferences");
    }
    const fs::path portFile = profile / "MarionetteActivePort";
    // A port file left from an earlier run would otherwise be read before the new browser writes
    // its own.
    fs::remove(portFile);
    process_ = std::make_unique<test::ChildProcess>(
        program,
        std::vector<std::string>{"--headless", "--marionette", "--no-remote", "-profile", profile.string(),
                                 "about:blank"},
        test::ChildSetup{
            errorLog_.string(), errorLog_.string(), {"HOME=" + profile.string(), "MOZ_CRASHREPORTER_DISABLE=1"}, {}});
    if (process_->Pid() <= 0) throw std::runtime_error(program + " could not be started");
    uint16_t port = 0;
    // The file may be absent or half written at first; the lambda returns false until it holds a
    // number from 1 to 65535, for example 2828.
    if (!test::WaitUntil(
            [&] {
                std::ifstream in(portFile);
                int number = 0;
                if (!(in >> number) || number <= 0 || number > 65535) return false;
                port = uint16_t(number);
                return true;
            },
            BrowserLink::kAnswerTimeLimit))
        throw std::runtime_error("firefox named no Marionette port" + link_.ErrorTail());
    link_.Attach(sockets_test::ConnectLoopback(port));
    if (!link_.Attached()) throw std::runtime_error("cannot connect to firefox's Marionette port" + link_.ErrorTail());
    // The greeting has no id, so Call would skip it anyway; reading it here keeps it out of the
    // buffer.
    ReceiveMessage("the greeting"); // {"applicationType": "gecko", "marionetteProtocol": 3}
    // With acceptInsecureCerts false, a certificate the browser does not trust makes navigation
    // fail instead of being passed over.
    Call("WebDriver:NewSession", QJsonObject{{"acceptInsecureCerts", false}});
}

HeadlessFirefox::~HeadlessFirefox() {
    if (link_.Attached()) {
        try {
            // eForceQuit asks the browser to end without prompting.
            Call("Marionette:Quit", QJsonObject{{"flags", QJsonArray{"eForceQuit"}}});
        } catch (const std::exception&) {
            // It may have gone already; the process is killed below if not.
        }
    }
    process_->WaitExit(10s);
}

void HeadlessFirefox::Navigate(const std::string& address) {
    Call("WebDriver:Navigate", QJsonObject{{"url", QString::fromStdString(address)}});
    // Loading is confirmed by polling readyState until it is complete, within the link's answer
    // time limit.
    if (!WaitFor("document.readyState === 'complete'", BrowserLink::kAnswerTimeLimit))
        throw std::runtime_error(address + " did not finish loading");
}

QJsonValue HeadlessFirefox::Evaluate(const std::string& expression) {
    // A returned promise is awaited.
    return Call("WebDriver:ExecuteScript",
                QJsonObject{{"script", QString::fromStdString("return (" + expression + ");")}, {"args", QJsonArray{}}})
        .value("value");
}

QJsonObject HeadlessFirefox::Call(const char* command, const QJsonObject& params) {
    const int id = ++lastId_;
    const std::string message =
        QJsonDocument(QJsonArray{0, id, command, params}).toJson(QJsonDocument::Compact).toStdString();
    // The prefix is the byte count of the UTF-8 text: a 42-byte message goes out as "42:" followed
    // by the message.
    link_.Send(std::to_string(message.size()) + ":" + message);
    for (;;) {
        // [1, id, error or null, result]
        const QJsonArray answer = QJsonDocument::fromJson(QByteArray::fromStdString(ReceiveMessage(command))).array();
        // Messages that are not the answer to this id are dropped, and reading goes on until it
        // arrives.
        if (answer.size() != 4 || answer[0].toInt() != 1 || answer[1].toInt() != id) continue;
        if (answer[2].isObject()) {
            const QJsonObject error = answer[2].toObject();
            throw std::runtime_error(std::string(command) + ": " + error["error"].toString().toStdString() + ": " +
                                     error["message"].toString().toStdString());
        }
        return answer[3].toObject();
    }
}

std::string HeadlessFirefox::ReceiveMessage(const char* command) {
    const auto end = Clock::now() + BrowserLink::kAnswerTimeLimit;
    std::string& received = link_.Received();
    for (;;) {
        // "length:" then that many bytes of JSON.
        const size_t colon = received.find(':');
        if (colon != std::string::npos) {
            // The digits before the colon give the body's length in bytes.
            const size_t length = std::strtoull(received.substr(0, colon).c_str(), nullptr, 10);
            // For example, the buffer "5:[1,2" holds only 4 of 5 bytes after the colon, so more
            // bytes are read before the message is cut out.
            if (received.size() - colon - 1 >= length) {
                std::string message = received.substr(colon + 1, length);
                // Bytes after this message stay in the buffer for the next call.
                received.erase(0, colon + 1 + length);
                return message;
            }
        } else if (received.size() > kLengthDigits) {
            throw std::runtime_error("the browser's message has no length");
        }
        link_.ReceiveMore(command, end);
    }
}

void SelectFirefoxClientCertificateWithoutAsking(const fs::path& profile) {
    fs::create_directories(profile);
    std::ofstream preferences(profile / "user.js", std::ios::app);
    // With this preference Firefox picks the client certificate itself and does not ask which one
    // to send.
    preferences << "user_pref(\"security.default_personal_cert\", \"Select Automatically\");\n";
    if (!preferences.flush()) throw std::runtime_error("cannot write the browser's preferences");
}

} // namespace kzsvc::remote_test

#include "kzsvc/services/remote/tests/headless_firefox.h"
#include "cmlib/sockets/tests/test_support.h"

#include <poll.h>
#include <sys/socket.h>

#include <QJsonDocument>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kzsvc::remote_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every answer of the browser comes within this time or the test fails.
constexpr auto kAnswerTimeLimit = 30s;
// No message the tests ask for comes near this; a larger one is a fault.
constexpr size_t kMessageLimitBytes = size_t(64) << 20;

int MillisecondsUntil(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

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

std::string HeadlessFirefox::Program() {
    for (const char* name : {"firefox-esr", "firefox"}) {
        const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return name;
    }
    return {};
}

HeadlessFirefox::HeadlessFirefox(const fs::path& profile) : errorLog_(profile / "firefox-errors.log") {
    const std::string program = Program();
    if (program.empty()) throw std::runtime_error("firefox is not installed (scripts/install-deps.sh)");
    fs::create_directories(profile);
    {
        std::ofstream preferences(profile / "user.js", std::ios::app);
        preferences << kPreferences;
        if (!preferences.flush()) throw std::runtime_error("cannot write the browser's preferences");
    }
    const fs::path portFile = profile / "MarionetteActivePort";
    fs::remove(portFile);
    process_ = std::make_unique<test::ChildProcess>(
        program,
        std::vector<std::string>{"--headless", "--marionette", "--no-remote", "-profile", profile.string(),
                                 "about:blank"},
        test::ChildSetup{
            errorLog_.string(), errorLog_.string(), {"HOME=" + profile.string(), "MOZ_CRASHREPORTER_DISABLE=1"}, {}});
    if (process_->Pid() <= 0) throw std::runtime_error(program + " could not be started");
    uint16_t port = 0;
    if (!test::WaitUntil(
            [&] {
                std::ifstream in(portFile);
                int number = 0;
                if (!(in >> number) || number <= 0 || number > 65535) return false;
                port = uint16_t(number);
                return true;
            },
            kAnswerTimeLimit))
        throw std::runtime_error("firefox named no Marionette port" + ErrorTail());
    socket_ = sockets_test::ConnectLoopback(port);
    if (!socket_) throw std::runtime_error("cannot connect to firefox's Marionette port" + ErrorTail());
    ReceiveMessage("the greeting"); // {"applicationType": "gecko", "marionetteProtocol": 3}
    Call("WebDriver:NewSession", QJsonObject{{"acceptInsecureCerts", false}});
}

HeadlessFirefox::~HeadlessFirefox() {
    if (socket_) {
        try {
            Call("Marionette:Quit", QJsonObject{{"flags", QJsonArray{"eForceQuit"}}});
        } catch (const std::exception&) {
            // It may have gone already; the process is killed below if not.
        }
    }
    process_->WaitExit(10s);
}

void HeadlessFirefox::Navigate(const std::string& address) {
    Call("WebDriver:Navigate", QJsonObject{{"url", QString::fromStdString(address)}});
    if (!WaitFor("document.readyState === 'complete'", kAnswerTimeLimit))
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
    Send(QJsonDocument(QJsonArray{0, id, command, params}).toJson(QJsonDocument::Compact).toStdString());
    for (;;) {
        // [1, id, error or null, result]
        const QJsonArray answer = QJsonDocument::fromJson(QByteArray::fromStdString(ReceiveMessage(command))).array();
        if (answer.size() != 4 || answer[0].toInt() != 1 || answer[1].toInt() != id) continue;
        if (answer[2].isObject()) {
            const QJsonObject error = answer[2].toObject();
            throw std::runtime_error(std::string(command) + ": " + error["error"].toString().toStdString() + ": " +
                                     error["message"].toString().toStdString());
        }
        return answer[3].toObject();
    }
}

void HeadlessFirefox::Send(const std::string& message) {
    const std::string framed = std::to_string(message.size()) + ":" + message;
    const auto end = Clock::now() + kAnswerTimeLimit;
    size_t sent = 0;
    while (sent < framed.size()) {
        pollfd p{socket_.get(), POLLOUT, 0};
        if (::poll(&p, 1, MillisecondsUntil(end)) <= 0)
            throw std::runtime_error("the browser takes no commands" + ErrorTail());
        const ssize_t n = ::send(socket_.get(), framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("the browser has gone" + ErrorTail());
        sent += size_t(n);
    }
}

std::string HeadlessFirefox::ReceiveMessage(const char* command) {
    const auto end = Clock::now() + kAnswerTimeLimit;
    for (;;) {
        // "length:" then that many bytes of JSON.
        const size_t colon = received_.find(':');
        if (colon != std::string::npos) {
            const size_t length = std::strtoull(received_.substr(0, colon).c_str(), nullptr, 10);
            if (length > kMessageLimitBytes) throw std::runtime_error("the browser's message is too long");
            if (received_.size() - colon - 1 >= length) {
                std::string message = received_.substr(colon + 1, length);
                received_.erase(0, colon + 1 + length);
                return message;
            }
        } else if (received_.size() > 20) {
            throw std::runtime_error("the browser's message has no length");
        }
        pollfd p{socket_.get(), POLLIN, 0};
        if (::poll(&p, 1, MillisecondsUntil(end)) <= 0)
            throw std::runtime_error(std::string("no answer to ") + command + ErrorTail());
        char buffer[65536];
        const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
        if (n <= 0) throw std::runtime_error(std::string("the browser has gone during ") + command + ErrorTail());
        received_.append(buffer, size_t(n));
    }
}

std::string HeadlessFirefox::ErrorTail() const {
    std::ifstream in(errorLog_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return "\n(firefox's last words: " + all.substr(all.size() > 2000 ? all.size() - 2000 : 0) + ")";
}

void SelectFirefoxClientCertificateWithoutAsking(const fs::path& profile) {
    fs::create_directories(profile);
    std::ofstream preferences(profile / "user.js", std::ios::app);
    preferences << "user_pref(\"security.default_personal_cert\", \"Select Automatically\");\n";
    if (!preferences.flush()) throw std::runtime_error("cannot write the browser's preferences");
}

} // namespace kzsvc::remote_test

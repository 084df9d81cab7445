/*
 * Starts a headless Chromium and speaks the DevTools protocol with it over a socket pair that the
 * child sees as descriptors 3 and 4. Each message is compact JSON ended by a NUL byte. The
 * constructor creates one page target and attaches to it in flattened mode, keeping its session
 * id. Page commands carry that id, while browser commands do not. Call numbers each request and
 * sends it, then ReceiveAnswer drops events and other answers from the link's shared buffer until
 * the answer with that number arrives. The free functions prepare a certificate database and
 * profile preferences beforehand.
 */
#include "kzsvc/services/remote/tests/headless_browser.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kzsvc::remote_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A descriptor above the ones the child gets, so mapping it to 3 and 4
// cannot overwrite another one first.
platform::UniqueFd AboveStandardNumbers(platform::UniqueFd fd) {
    // F_DUPFD_CLOEXEC returns the lowest free descriptor at or above 10 and marks it
    // close-on-exec.
    return platform::UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10));
}

// A child killed by a signal, or one exiting with any nonzero code, counts as a failure.
bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

void Run(const std::string& program, const std::vector<std::string>& args) {
    if (!Succeeded(test::RunToEnd(program, args))) throw std::runtime_error(program + " failed");
}

} // namespace

HeadlessBrowser::HeadlessBrowser(const fs::path& home, const fs::path& profile)
    : errorLog_(profile / "chromium-errors.log"), link_("chromium", errorLog_) {
    int ends[2];
    // Close-on-exec keeps both ends from leaking into child processes by themselves.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair failed");
    link_.Attach(platform::UniqueFd(ends[0]));
    // The same descriptor is mapped to both 3 and 4, because the browser reads from one and writes
    // to the other over the same socket.
    const platform::UniqueFd browserEnd = AboveStandardNumbers(platform::UniqueFd(ends[1]));
    fs::create_directories(profile); // before the error log goes into it
    process_ = std::make_unique<test::ChildProcess>(
        "chromium",
        std::vector<std::string>{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--disable-dev-shm-usage", "--user-data-dir=" + profile.string(),
                                 "--remote-debugging-pipe", "--window-size=1024,768", "about:blank"},
        test::ChildSetup{errorLog_.string(),
                         {},
                         {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                          "XDG_CACHE_HOME=" + (home / ".cache").string()},
                         {{browserEnd.get(), 3}, {browserEnd.get(), 4}}});
    if (process_->Pid() <= 0) throw std::runtime_error("chromium could not be started (scripts/install-deps.sh)");
    // Only Target::Browser calls are possible here, since session_ is still empty until the attach
    // below answers.
    const QJsonObject target = Call("Target.createTarget", QJsonObject{{"url", "about:blank"}}, Target::Browser);
    // flatten makes the page's traffic share this pipe, tagged with the returned sessionId that
    // Call adds for Target::Page.
    session_ = Call("Target.attachToTarget", QJsonObject{{"targetId", target["targetId"]}, {"flatten", true}},
                    Target::Browser)["sessionId"]
                   .toString();
}

HeadlessBrowser::~HeadlessBrowser() {
    try {
        Call("Browser.close", {}, Target::Browser);
    } catch (const std::exception&) {
        // It may have gone already; the process is killed below if not.
    }
    process_->WaitExit(10s);
}

void HeadlessBrowser::Navigate(const std::string& address) {
    const QJsonObject answer =
        Call("Page.navigate", QJsonObject{{"url", QString::fromStdString(address)}}, Target::Page);
    // A navigation the browser cannot perform comes back as errorText in a successful answer, not
    // as a protocol error.
    if (answer.contains("errorText"))
        throw std::runtime_error(address + ": " + answer["errorText"].toString().toStdString());
    // Loading is confirmed separately by polling readyState until it is complete, within the
    // link's answer time limit.
    if (!WaitFor("document.readyState === 'complete'", BrowserLink::kAnswerTimeLimit))
        throw std::runtime_error(address + " did not finish loading");
}

QJsonValue HeadlessBrowser::Evaluate(const std::string& expression) {
    const QJsonObject answer =
        Call("Runtime.evaluate",
             QJsonObject{
                 {"expression", QString::fromStdString(expression)}, {"awaitPromise", true}, {"returnByValue", true}},
             Target::Page);
    // The message prefers the exception's description and falls back to the details' text when
    // there is none, through the default argument of toString.
    if (answer.contains("exceptionDetails")) {
        const QJsonObject details = answer["exceptionDetails"].toObject();
        throw std::runtime_error(
            expression + ": " +
            details["exception"].toObject()["description"].toString(details["text"].toString()).toStdString());
    }
    // returnByValue puts the JSON value itself under result.value; an undefined result has no
    // value and yields an undefined QJsonValue.
    return answer["result"].toObject()["value"];
}

QJsonObject HeadlessBrowser::Call(const char* method, const QJsonObject& params, Target target) {
    // Ids start at 1 and grow with each call, so an answer is matched to exactly one request.
    const int id = ++lastId_;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (target == Target::Page) message["sessionId"] = session_;
    // Each message ends with a NUL byte.
    link_.Send(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString() + '\0');
    // Each call is synchronous: nothing else is sent until this answer or an error arrives.
    return ReceiveAnswer(id, method);
}

QJsonObject HeadlessBrowser::ReceiveAnswer(int id, const char* method) {
    // One deadline covers the whole wait, however many events arrive in between.
    const auto end = Clock::now() + BrowserLink::kAnswerTimeLimit;
    std::string& received = link_.Received();
    for (;;) {
        // Events come between answers; only the answer to this call counts.
        for (size_t nul; (nul = received.find('\0')) != std::string::npos;) {
            // Text that is not a JSON object parses to an empty object, which has no id and is
            // skipped.
            const QJsonObject message = QJsonDocument::fromJson(QByteArray(received.data(), qsizetype(nul))).object();
            // The message and its NUL are removed whether or not it matches, so events never pile
            // up.
            received.erase(0, nul + 1);
            // Events have no id, so the -1 default can never equal an id, which is at least 1.
            if (message["id"].toInt(-1) != id) continue;
            if (message.contains("error"))
                throw std::runtime_error(std::string(method) + ": " +
                                         message["error"].toObject()["message"].toString().toStdString());
            return message["result"].toObject();
        }
        // Only a partial message or none is left here, so more bytes are read into the same
        // buffer; the loop ends only by returning or by an exception.
        link_.ReceiveMore(method, end);
    }
}

void ImportCertificates(const fs::path& folder, const fs::path& caCertificate, const fs::path& pkcs12,
                        const fs::path& pkcs12PassFile) {
    fs::create_directories(folder);
    const std::string database = "sql:" + folder.string();
    // A new database with no password lets the later steps and the browser open it without one.
    Run("certutil", {"-d", database, "-N", "--empty-password"});
    // The trust flags C,, make it a trusted CA for TLS servers only, and not for mail or code
    // signing.
    Run("certutil", {"-d", database, "-A", "-t", "C,,", "-n", "Glasspane test CA", "-i", caCertificate.string()});
    // The PKCS#12 password is read from the file, so it never appears on a command line.
    Run("pk12util", {"-d", database, "-i", pkcs12.string(), "-w", pkcs12PassFile.string()});
}

void SelectClientCertificateWithoutAsking(const fs::path& profile, const std::string& origin) {
    // The content setting that the AutoSelectCertificateForUrls policy fills,
    // kept in the profile's own preferences instead of a machine-wide policy
    // file; an empty filter takes any certificate the server accepts.
    const QJsonObject exception{{"setting", QJsonObject{{"filters", QJsonArray{QJsonObject{}}}}}};
    const QJsonObject preferences{
        {"profile",
         QJsonObject{{"content_settings",
                      QJsonObject{{"exceptions",
                                   QJsonObject{{"auto_select_certificate",
                                                QJsonObject{{QString::fromStdString(origin + ",*"), exception}}}}}}}}}};
    // Default is the profile folder that Chromium uses inside its user data folder.
    fs::create_directories(profile / "Default");
    // trunc replaces any Preferences file that is already there.
    std::ofstream out(profile / "Default" / "Preferences", std::ios::binary | std::ios::trunc);
    out << QJsonDocument(preferences).toJson().toStdString();
    // A failed write shows up only when flushing, so it is checked here.
    if (!out.flush()) throw std::runtime_error("cannot write the browser's preferences");
}

} // namespace kzsvc::remote_test

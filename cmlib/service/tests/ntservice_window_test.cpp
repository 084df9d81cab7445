/*
 * Runs ntservice::RunAsWindow on WindowService objects whose OnPrepareRun starts a worker that
 * posts a close request 200 ms later, then checks the result and which hooks ran. Each object gets
 * its own identifier, so its instance event is new. The cases cover hook results and exceptions,
 * SIGTERM and SIGHUP during the loop, a repeated run in one process, and a name held by another
 * user.
 */
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/ntservice.h"
#include "platform/process.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace cmlib;

namespace {

// The string, the menu and the dialog all use id 129, the value GetResourceID returns.
constexpr res::StringEntry kStrings[] = {{1, "winsvc"}, {2, "Window Service"}, {3, "Test"}, {129, "Window tip"}};
constexpr res::MenuItem kMenuItems[] = {
    {0, "Tray", res::MenuPopupBegin}, {2, "&Exit", 0}, {0, nullptr, res::MenuPopupEnd}};
constexpr res::Menu kMenus[] = {{129, kMenuItems}};
constexpr res::Dialog kDialogs[] = {{129, "KZSVC", "MS Shell Dlg", 8, 31, 16, 0xf, {}}};
const res::ResourceTable kTable{kStrings, kMenus, kDialogs, {}, {}, {}};

enum class Step { Posts, Throws, ReturnsNegative };

// How a service's own work ends application mode: from its worker through a
// close request, like the services do on a stop request.
class WindowService : public ntservice {
public:
    // A UUID in the identifier keeps this object's instance event apart from those of every other
    // object in the process.
    WindowService(Step run, bool stopThrows)
        : ntservice(res::ResourceModule("/opt/glasspane/kzsvc", &kTable), 1, 2, 3, 0, "kzmsgs"),
          run_(run),
          stopThrows_(stopThrows),
          identifier_("window-test-" + platform::NewUuidText()) {}
    // The worker captures this, so it is joined before the object goes away; Throws never starts
    // one, and then joinable() is false.
    ~WindowService() override {
        if (worker_.joinable()) worker_.join();
    }
    uint32_t GetResourceID() const override { return 129; }
    ServiceMain GetServiceMain() const override { return nullptr; }
    InstanceTest TestInstance() override { return TestInstanceOf(identifier_.c_str()); }
    const std::string& Identifier() const noexcept { return identifier_; }

    // Records whether the tray icon exists while the hook runs. Throws leaves before the worker
    // starts, while ReturnsNegative still starts it, so that loop also ends by the close request.
    int32_t OnPrepareRun() override {
        prepared = true;
        hadTrayIcon = HasTrayIcon();
        if (run_ == Step::Throws) throw std::runtime_error("no work today");
        worker_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            PostCloseRequest();
        });
        return run_ == Step::ReturnsNegative ? -1 : 0;
    }
    int32_t OnPrepareStop() override {
        stopped = true;
        // A non-standard exception, which the cases expect to turn the result into -1.
        if (stopThrows_) throw 42;
        return 0;
    }

    bool prepared = false, stopped = false, hadTrayIcon = false;

private:
    Step run_;
    bool stopThrows_;
    std::string identifier_;
    std::thread worker_;
};

} // namespace

TEST(ApplicationMode, ResultsFollowThePrepareHooks) {
    res::SetResourceInstance(res::ResourceModule("/opt/glasspane/kzsvc", &kTable));
    struct Case {
        const char* name;
        Step run;
        bool stopThrows;
        int32_t result;
        bool stopped;
    };
    const Case cases[] = {
        {"close request ends the loop", Step::Posts, false, 0, true},
        {"negative prepare result still runs the loop", Step::ReturnsNegative, false, 0, true},
        {"prepare throws: no loop, no stop", Step::Throws, false, -1, false},
        {"stop throws", Step::Posts, true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowService service(c.run, c.stopThrows);
        EXPECT_EQ(service.RunAsWindow(), c.result);
        EXPECT_TRUE(service.prepared);
        EXPECT_EQ(service.stopped, c.stopped);
        // In every row the tray icon exists while the hooks run and is gone once RunAsWindow
        // returns.
        EXPECT_TRUE(service.hadTrayIcon);
        EXPECT_FALSE(service.HasTrayIcon()); // removed when application mode ends
        EXPECT_FALSE(service.IsServiceMode());
    }
}

TEST(ApplicationMode, EndOfSessionSignalEndsTheLoop) {
    res::SetResourceInstance(res::ResourceModule("/opt/glasspane/kzsvc", &kTable));
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        struct SignalledService : WindowService {
            explicit SignalledService(int s) : WindowService(Step::ReturnsNegative, false), signalNumber(s) {}
            // Replaces the worker with a signal, so only the signal can end this loop.
            int32_t OnPrepareRun() override {
                prepared = true;
                // Delivered while the loop runs; the process must survive it.
                QTimer::singleShot(100, [this] { ::raise(signalNumber); });
                return 0;
            }
            int signalNumber;
        } service(signalNumber);
        EXPECT_EQ(service.RunAsWindow(), 0);
        EXPECT_TRUE(service.stopped);
    }
    // Outside application mode the default disposition is back.
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(ApplicationMode, SecondRunOfTheSameInstanceEndsAtOnce) {
    res::SetResourceInstance(res::ResourceModule("/opt/glasspane/kzsvc", &kTable));
    WindowService first(Step::Posts, false);
    EXPECT_EQ(first.RunAsWindow(), 0);
    EXPECT_TRUE(first.prepared);
    // The instance event stays for the life of the process.
    first.prepared = false;
    EXPECT_EQ(first.RunAsWindow(), 0);
    EXPECT_FALSE(first.prepared);
}

TEST(ApplicationMode, ANameTakenByAnotherUserKeepsTheServiceFromRunning) {
    if (geteuid() != 0) GTEST_SKIP() << "running a holder as another user needs root";
    res::SetResourceInstance(res::ResourceModule("/opt/glasspane/kzsvc", &kTable));
    WindowService service(Step::Posts, false);
    platform::testing::OtherUsersSocket squatter(
        platform::NamedEvent::SocketName(ExclusiveObjectName(service.Identifier(), EXCL_SESSION | EXCL_DESKTOP)));
    ASSERT_TRUE(squatter.Started());
    EXPECT_EQ(service.RunAsWindow(), ntservice::kInstanceNameTaken);
    EXPECT_FALSE(service.prepared) << "no work without the instance event";
    EXPECT_FALSE(service.HasTrayIcon());
}

#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Running kzsvc and other programs from tests, and looking at their windows
// on the test's private X display.
namespace kzsvc::test {

// How a child starts, beyond its program and arguments.
struct ChildSetup {
    std::string errorFile;                        // where its standard error goes (empty: ours)
    std::string outputFile;                       // where its standard output goes (empty: ours)
    std::vector<std::string> environment;         // NAME=VALUE, added to ours or replacing ours
    std::vector<std::pair<int, int>> descriptors; // ours, and the number it has in the child
};

class ChildProcess {
public:
    // errorFile, outputFile: where the child's standard error and output go
    // (empty: ours).
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& errorFile = {},
                 const std::string& outputFile = {});
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildSetup& setup);
    ~ChildProcess(); // kills and reaps a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const noexcept { return pid_; }
    // The wait status once the child has ended within the time, else nullopt.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    bool Running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Gives this process, and the programs it starts from now on, a network
// namespace of its own: other tests' abstract socket names (named events) are
// out of sight, and so are this test's to them. False without the right to
// (root).
bool IsolateNamedObjects();

// Runs a program to its end (at most 20 s); returns its wait status.
int RunToEnd(const std::string& program, const std::vector<std::string>& args);

struct XWindow {
    uint32_t id = 0;
    uint32_t parent = 0;
    int x = 0, y = 0; // on the root window
    int width = 0, height = 0;
    bool viewable = false;
    std::string name;                     // _NET_WM_NAME, else WM_NAME
    std::vector<std::string> windowTypes; // _NET_WM_WINDOW_TYPE atom names
};

// Every window whose _NET_WM_PID is pid or a child of pid (a service's icon is
// shown by a tray host process of its own).
std::vector<XWindow> WindowsOf(pid_t pid);
// The viewable icon windows of pid docked in a tray (children of another client's window).
std::vector<XWindow> TrayIconsOf(pid_t pid);

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Ends the tray host the test harness started (GLASSPANE_TRAY_PID); false when there is none.
bool StopTestTrayHost();
// A new tray host like the harness's, as a restarted desktop would have.
std::unique_ptr<ChildProcess> StartTrayHost();

// xdotool with arguments; true when it succeeded.
bool Xdotool(const std::vector<std::string>& args);

} // namespace kzsvc::test

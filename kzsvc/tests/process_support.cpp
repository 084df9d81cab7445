#include "kzsvc/tests/process_support.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace kzsvc::test {

namespace {

using namespace std::chrono_literals;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Ours, with the setup's entries replacing those of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> all(changes);
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        const std::string_view name = equals == std::string_view::npos ? text : text.substr(0, equals + 1);
        bool replaced = false;
        for (const std::string& change : changes) replaced = replaced || change.starts_with(name);
        if (!replaced) all.emplace_back(text);
    }
    return all;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const ChildSetup& setup) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(all);
    std::vector<std::string> environment = ChildEnvironment(setup.environment);
    std::vector<char*> envp = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    for (const auto& [ours, theirs] : setup.descriptors) posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    if (!setup.outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

class Connection {
public:
    Connection() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(c_); }
    xcb_connection_t* get() const { return c_; }
    bool ok() const { return c_ && !xcb_connection_has_error(c_); }
    xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
    xcb_atom_t Atom(const char* name) const {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    std::string AtomName(xcb_atom_t atom) const {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr));
        if (!reply) return {};
        return std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
    }

private:
    xcb_connection_t* c_;
};

Reply<xcb_get_property_reply_t> Property(const Connection& x, xcb_window_t window, xcb_atom_t property) {
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
}

std::string TextProperty(const Connection& x, xcb_window_t window, xcb_atom_t property) {
    auto reply = Property(x, window, property);
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

// The parent of a process, -1 when it is gone.
pid_t ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// The process's own windows and those of its helpers (a service's tray host).
bool OfProcess(uint32_t windowPid, pid_t pid) {
    return windowPid == uint32_t(pid) || ParentOf(pid_t(windowPid)) == pid;
}

void Collect(const Connection& x, xcb_window_t window, xcb_window_t parent, pid_t pid, xcb_atom_t pidAtom,
             std::vector<XWindow>& out) {
    auto pidReply = Property(x, window, pidAtom);
    if (pidReply && pidReply->format == 32 && xcb_get_property_value_length(pidReply.get()) >= 4 &&
        OfProcess(*static_cast<uint32_t*>(xcb_get_property_value(pidReply.get())), pid)) {
        XWindow found;
        found.id = window;
        found.parent = parent;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
        found.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr));
        if (geometry) {
            found.width = geometry->width;
            found.height = geometry->height;
        }
        Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(
            x.get(), xcb_translate_coordinates(x.get(), window, x.Root(), 0, 0), nullptr));
        if (position) {
            found.x = position->dst_x;
            found.y = position->dst_y;
        }
        found.name = TextProperty(x, window, x.Atom("_NET_WM_NAME"));
        if (found.name.empty()) found.name = TextProperty(x, window, XCB_ATOM_WM_NAME);
        if (auto types = Property(x, window, x.Atom("_NET_WM_WINDOW_TYPE")); types && types->format == 32) {
            auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(types.get()));
            int count = xcb_get_property_value_length(types.get()) / 4;
            for (int i = 0; i < count; ++i) found.windowTypes.push_back(x.AtomName(atoms[i]));
        }
        out.push_back(found);
    }
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
    if (!tree) return;
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) Collect(x, children[i], window, pid, pidAtom, out);
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& errorFile, const std::string& outputFile)
    : ChildProcess(program, args, ChildSetup{errorFile, outputFile, {}, {}}) {}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildSetup& setup)
    : pid_(Spawn(program, args, setup)) {}

bool IsolateNamedObjects() { return ::unshare(CLONE_NEWNET) == 0; }

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return status_;
}

bool ChildProcess::Running() { return pid_ > 0 && !WaitExit(0ms); }

int RunToEnd(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess child(program, args);
    auto status = child.WaitExit(20s);
    return status ? *status : -1;
}

std::vector<XWindow> WindowsOf(pid_t pid) {
    std::vector<XWindow> windows;
    Connection x;
    if (!x.ok()) return windows;
    Collect(x, x.Root(), XCB_WINDOW_NONE, pid, x.Atom("_NET_WM_PID"), windows);
    return windows;
}

std::vector<XWindow> TrayIconsOf(pid_t pid) {
    Connection x;
    std::vector<XWindow> icons;
    for (const XWindow& window : WindowsOf(pid)) {
        // Docked: reparented into the tray host's window, not a child of the root.
        if (window.viewable && window.parent != x.Root() && window.width <= 64 && window.height <= 64)
            icons.push_back(window);
    }
    return icons;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

bool Xdotool(const std::vector<std::string>& args) {
    int status = RunToEnd("xdotool", args);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool StopTestTrayHost() {
    const char* trayPid = std::getenv("GLASSPANE_TRAY_PID");
    if (!trayPid) return false;
    return ::kill(pid_t(std::atoi(trayPid)), SIGTERM) == 0;
}

std::unique_ptr<ChildProcess> StartTrayHost() {
    return std::make_unique<ChildProcess>(
        "trayer", std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                           "200", "--height", "24", "--SetDockType", "true"});
}

} // namespace kzsvc::test

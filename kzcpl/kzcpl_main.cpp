// kzcpl: what the control panel and the server registration tool do with the
// applet kzcpl.cpl, from a shell or a menu:
//   kzcpl               opens the applet (the integration program's settings)
//   kzcpl --register    puts it into the desktop's menu of the user
//   kzcpl --unregister  takes it out again
// The applet is found among the suite's modules: beside this program in a
// build tree, in the module folder of an installation.
#include "cmlib/env/install_layout.h"
#include "kzcpl/cpl.h"
#include "platform/process.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

struct LibraryClose {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryClose>;

template <typename Function>
Function* Entry(const Library& library, const char* name) {
    return reinterpret_cast<Function*>(::dlsym(library.get(), name));
}

int Usage() {
    std::fprintf(stderr, "usage: kzcpl [--register | --unregister]\n");
    return 2;
}

int Register(const Library& library, const std::string& path, bool add) {
    auto* entry = Entry<int32_t()>(library, add ? "DllRegisterServer" : "DllUnregisterServer");
    const int32_t result = entry ? entry() : int32_t(0x80004005);
    if (result == 0) {
        std::printf("kzcpl: %s %s %s the desktop's menu\n", add ? "registered" : "unregistered", path.c_str(),
                    add ? "in" : "from");
        return 0;
    }
    std::fprintf(stderr, "kzcpl: %s %s failed (0x%08x)%s\n", add ? "registering" : "unregistering", path.c_str(),
                 uint32_t(result), add ? "" : ": it was not registered");
    return 1;
}

// Double-clicking the applet, as a control panel does it.
int Open(const Library& library, const std::string& path) {
    auto* applet = Entry<std::remove_pointer_t<decltype(&CPlApplet)>>(library, "CPlApplet");
    if (!applet || applet(0, CPL_INIT, 0, 0) != 1 || applet(0, CPL_GETCOUNT, 0, 0) < 1) {
        std::fprintf(stderr, "kzcpl: %s offers no applet\n", path.c_str());
        return 1;
    }
    applet(0, CPL_DBLCLK, 0, 0);
    applet(0, CPL_STOP, 0, 0);
    applet(0, CPL_EXIT, 0, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (argc > 2 || (argc == 2 && command != "--register" && command != "--unregister")) return Usage();
    const std::string program = platform::ProgramPath();
    const std::string path = cmlib::SuiteModuleFolder(program.substr(0, program.rfind('/') + 1)) + "kzcpl.cpl";
    Library library(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        std::fprintf(stderr, "kzcpl: can't load the applet: %s\n", ::dlerror());
        return 1;
    }
    if (command.empty()) return Open(library, path);
    return Register(library, path, command == "--register");
}

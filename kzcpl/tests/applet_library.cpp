/*
 * Loads kzcpl.cpl from the test program's own folder on construction and looks up its three
 * exported entries by name; Loaded tells whether all were found, and the destructor unloads the
 * library.
 */
#include "kzcpl/tests/applet_library.h"
#include "platform/process.h"

#include <dlfcn.h>

#include <filesystem>

namespace kzcpl::test {

std::string AppletLibrary::Path() {
    return (std::filesystem::path(platform::ProgramPath()).parent_path() / "kzcpl.cpl").string();
}

AppletLibrary::AppletLibrary() : handle_(::dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // A failed load leaves all three pointers null, so Loaded reports false.
    if (!handle_) return;
    applet = reinterpret_cast<decltype(applet)>(::dlsym(handle_, "CPlApplet"));
    registerServer = reinterpret_cast<decltype(registerServer)>(::dlsym(handle_, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<decltype(unregisterServer)>(::dlsym(handle_, "DllUnregisterServer"));
}

AppletLibrary::~AppletLibrary() {
    if (handle_) ::dlclose(handle_);
}

} // namespace kzcpl::test

#pragma once
#include "kzcpl/cpl.h"

#include <string>

namespace kzcpl::test {

// kzcpl.cpl from beside the test program, loaded as a control panel loads it.
class AppletLibrary {
public:
    AppletLibrary();
    ~AppletLibrary();
    AppletLibrary(const AppletLibrary&) = delete;
    AppletLibrary& operator=(const AppletLibrary&) = delete;

    bool Loaded() const { return handle_ && applet && registerServer && unregisterServer; }
    static std::string Path();

    decltype(&CPlApplet) applet = nullptr;
    decltype(&DllRegisterServer) registerServer = nullptr;
    decltype(&DllUnregisterServer) unregisterServer = nullptr;

private:
    void* handle_ = nullptr;
};

} // namespace kzcpl::test

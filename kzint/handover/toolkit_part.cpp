#include "kzint/handover/toolkit_part.h"

#include <dlfcn.h>

#include <cstdio>

namespace kzint {

int RunToolkitPart(int argc, char** argv) {
    // Never unloaded: Qt's exit handlers refer to it.
    void* module = ::dlopen(kToolkitModule, RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    Entry entry = module ? reinterpret_cast<Entry>(::dlsym(module, kToolkitEntry)) : nullptr;
    if (!entry) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "kzint: %s\n", why ? why : "the Qt part has no entry point");
        return 1;
    }
    return entry(argc, argv);
}

} // namespace kzint

/*
 * Loads modules with dlopen at run time and calls one entry point in each: the Qt part gets main's
 * arguments, the capture module a settings pointer and a path buffer. Both functions look the
 * entry up with dlsym and print dlerror's text on standard error when the load or the lookup
 * fails.
 */
#include "kzint/handover/toolkit_part.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace kzint {

int RunToolkitPart(int argc, char** argv) {
    // Never unloaded: Qt's exit handlers refer to it.
    void* module = ::dlopen(kToolkitModule, RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    // A failed dlopen and a failed dlsym both leave entry null; dlerror then says which one
    // failed.
    Entry entry = module ? reinterpret_cast<Entry>(::dlsym(module, kToolkitEntry)) : nullptr;
    if (!entry) {
        const char* why = ::dlerror();
        // dlerror can return null when it has no error to report, hence the fallback text.
        std::fprintf(stderr, "kzint: %s\n", why ? why : "the Qt part has no entry point");
        return 1;
    }
    return entry(argc, argv);
}

std::optional<std::string> CaptureInModule(const char* module, const char* entry, const kzhook::HookSettings& settings,
                                           const std::string& output) {
    void* loaded = ::dlopen(module, RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(const kzhook::HookSettings*, const char*, char*, size_t);
    Entry capture = loaded ? reinterpret_cast<Entry>(::dlsym(loaded, entry)) : nullptr;
    if (!capture) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "kzint: %s\n", why ? why : "the capture module has no entry point");
        // ENOENT gives callers that read errno a cause; the reason itself has already been
        // printed.
        errno = ENOENT;
        return std::nullopt;
    }
    // If the path does not fit, the entry returns 0 with ENAMETOOLONG instead of overrunning the
    // buffer.
    char path[PATH_MAX];
    if (!capture(&settings, output.c_str(), path, sizeof path)) return std::nullopt;
    return std::string(path);
}

} // namespace kzint

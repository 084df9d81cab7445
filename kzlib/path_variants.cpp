// The path variants: create the file, hand it to the descriptor variant, close it.
// A file that could not be completely written is not made, nor is an earlier one spoilt.
#include <string>

#include "kzlib/descriptor.h"
#include "kzlib/guard.h"
#include "kzlib/kzlib.h"
#include "kzlib/utf16.h"

namespace kzlib {
namespace {

// Creates the file through CaptureFile, runs writeTo on its descriptor and keeps the file only
// when writeTo returned nonzero and commit() then succeeded. A nonzero result whose commit fails
// is turned into 0.
template <class WriteTo>
int withNewFile(const char* path, WriteTo&& writeTo) {
    return guarded(0, [&] {
        CaptureFile file(path);
        const int fd = file.open();
        // A negative descriptor means the file could not be created; writeTo is never called and
        // the result is 0.
        if (fd < 0) return 0;
        const int result = writeTo(fd);
        // commit() is tried only after a nonzero result, so a zero result returns 0 without
        // committing.
        return result != 0 && !file.commit() ? 0 : result;
    });
}

// The UTF-16 path is converted to UTF-8 and passed to the char overload; a path that fails to
// convert yields 0 before any file is touched.
template <class WriteTo>
int withNewFile(const char16_t* path, WriteTo&& writeTo) {
    return guarded(0, [&] {
        std::string utf8;
        return utf16ToUtf8(path, utf8) ? withNewFile(utf8.c_str(), writeTo) : 0;
    });
}

} // namespace
} // namespace kzlib

using kzlib::withNewFile;

extern "C" {

// Each export pairs an A (char) or W (char16_t) path with the Ex call that writes to a descriptor;
// they differ only in that call and its arguments.
int SaveDIBFromHWNDToFileA(kz_window window, const char* path) {
    return withNewFile(path, [&](int fd) { return SaveDIBFromHWNDToFileEx(window, fd); });
}

int SaveDIBFromHWNDToFileW(kz_window window, const char16_t* path) {
    return withNewFile(path, [&](int fd) { return SaveDIBFromHWNDToFileEx(window, fd); });
}

int SaveDIBFromDCToBMPFileA(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height, const char* path) {
    return withNewFile(path, [&](int fd) { return SaveDIBFromDCToBMPFileEx(dc, x, y, width, height, fd); });
}

int SaveDIBFromDCToBMPFileW(kz_dc* dc, int32_t x, int32_t y, int32_t width, int32_t height, const char16_t* path) {
    return withNewFile(path, [&](int fd) { return SaveDIBFromDCToBMPFileEx(dc, x, y, width, height, fd); });
}

int CreateBMPFileFromDCA(kz_dc* dc, kz_bitmap bitmap, const char* path) {
    return withNewFile(path, [&](int fd) { return CreateBMPFileFromDCEx(dc, bitmap, fd); });
}

int CreateBMPFileFromDCW(kz_dc* dc, kz_bitmap bitmap, const char16_t* path) {
    return withNewFile(path, [&](int fd) { return CreateBMPFileFromDCEx(dc, bitmap, fd); });
}

} // extern "C"

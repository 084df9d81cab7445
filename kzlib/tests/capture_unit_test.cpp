// What the library does before it reaches a display, and without one.
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kzlib/kzlib.h"
#include "kzlib/tests/scratch_dir.h"
#include "kzlib/tests/x_scene.h"
#include "platform/testing/scoped_env.h"

namespace kzlib_test {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CaptureWithoutDisplay, FailsCleanlyAndLeavesFilesAsTheyWere) {
    ScratchDir dir;
    const DisplayOverride noDisplay(nullptr);
    // An earlier picture keeps every byte, and a new name gets no empty file.
    const std::string earlier = dir.file("earlier.bmp"), fresh = dir.file("fresh.bmp");
    const std::string content(4 << 20, 'B');
    std::ofstream(earlier, std::ios::binary) << content;
    for (const std::string& path : {earlier, fresh}) {
        // errno is cleared first so that the check after the call sees only what the call itself
        // set.
        errno = 0;
        EXPECT_EQ(SaveDIBFromHWNDToFileA(0, path.c_str()), 0) << path;
        EXPECT_NE(errno, 0) << path;
        EXPECT_EQ(CreateBMPFileFromDCA(nullptr, 1, path.c_str()), 0) << path;
    }
    EXPECT_EQ(kzGetDC(0), nullptr);
    EXPECT_EQ(ReadAll(earlier), content);
    // No temporary file is left behind either.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // The listing must hold exactly the earlier file: there must be no fresh.bmp and no other
    // name, such as a temporary one.
    EXPECT_EQ(names, std::vector<std::string>{"earlier.bmp"});
}

TEST(CaptureWithoutDisplay, UnreachableDisplayFailsCleanly) {
    ScratchDir dir;
    // A display name that the test expects no server to answer, unlike the unset display used
    // above; capture must still return 0.
    const DisplayOverride nowhere(":65000");
    EXPECT_EQ(SaveDIBFromHWNDToFileA(0, dir.file("screen.bmp").c_str()), 0);
    // A nonzero window handle fails the same way as handle 0.
    EXPECT_EQ(SaveDIBFromHWNDToFileA(0x400001, dir.file("window.bmp").c_str()), 0);
}

TEST(CapturePaths, Utf16PathNamesTheUtf8File) {
    ScratchDir dir;
    const DisplayOverride noDisplay(nullptr);
    // A folder under the UTF-8 name can't be written: that answer shows which name was used.
    std::filesystem::create_directory(dir.file("Bildschirm \xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\xB7.bmp"));
    // The last character lies outside the basic plane, so in UTF-16 it is a surrogate pair that
    // the conversion must join into one UTF-8 sequence.
    const std::u16string wide = std::u16string(dir.path().u16string()) + u"/Bildschirm \u00e4\u20ac\U0001F4F7.bmp";
    errno = 0;
    EXPECT_EQ(SaveDIBFromHWNDToFileW(0, wide.c_str()), 0);
    EXPECT_EQ(errno, EISDIR);
}

TEST(CapturePaths, UnpairedSurrogateIsRefused) {
    ScratchDir dir;
    // One case is a high surrogate followed by an ordinary letter, and the other is a lone low
    // surrogate; each must be refused with EILSEQ.
    for (const std::u16string& tail :
         {std::u16string(u"/a") + char16_t(0xD800) + u"b.bmp", std::u16string(u"/a") + char16_t(0xDC00) + u".bmp"}) {
        const std::u16string wide = dir.path().u16string() + tail;
        errno = 0;
        EXPECT_EQ(SaveDIBFromHWNDToFileW(0, wide.c_str()), 0);
        EXPECT_EQ(errno, EILSEQ);
    }
    // Neither refused name may leave any file or folder behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CapturePaths, FolderThatDoesNotExistGivesZero) {
    ScratchDir dir;
    const std::string path = dir.file("missing/screen.bmp");
    const std::u16string wide = dir.path().u16string() + u"/missing/screen.bmp";
    struct Case {
        const char* name;
        int result;
    };
    // Each result is computed while the list is built, so all six calls run before any check, and
    // each targets a folder that does not exist.
    for (const Case& c : {Case{"window A", SaveDIBFromHWNDToFileA(0, path.c_str())},
                          Case{"window W", SaveDIBFromHWNDToFileW(0, wide.c_str())},
                          Case{"context A", SaveDIBFromDCToBMPFileA(nullptr, 0, 0, 1, 1, path.c_str())},
                          Case{"context W", SaveDIBFromDCToBMPFileW(nullptr, 0, 0, 1, 1, wide.c_str())},
                          Case{"bitmap A", CreateBMPFileFromDCA(nullptr, 1, path.c_str())},
                          Case{"bitmap W", CreateBMPFileFromDCW(nullptr, 1, wide.c_str())}}) {
        EXPECT_EQ(c.result, 0) << c.name;
    }
    errno = 0;
    EXPECT_EQ(SaveDIBFromHWNDToFileA(0, path.c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
    // None of the calls may create the missing folder on its way to writing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(CapturePaths, FileBeingWrittenByAnotherCaptureIsLeftAlone) {
    ScratchDir dir;
    const std::string path = dir.file("busy.bmp");
    // The file is created with 11 bytes and held under an exclusive flock, as another capture in
    // progress would hold it; the calls below must see the lock and back off.
    const int holder = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_EQ(write(holder, "in progress", 11), 11);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const std::u16string wide = dir.path().u16string() + u"/busy.bmp";
    for (const int result : {SaveDIBFromHWNDToFileA(0, path.c_str()), SaveDIBFromHWNDToFileW(0, wide.c_str()),
                             CreateBMPFileFromDCA(nullptr, 1, path.c_str())}) {
        EXPECT_EQ(result, 0);
    }
    errno = 0;
    EXPECT_EQ(SaveDIBFromDCToBMPFileA(nullptr, 0, 0, 1, 1, path.c_str()), 0);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(std::filesystem::file_size(path), 11u); // neither truncated nor written
    close(holder);
}

TEST(CaptureDescriptors, UnusableDescriptorGivesEbadfBeforeAnythingElse) {
    ScratchDir dir;
    const std::string readOnlyPath = dir.file("read-only.bmp");
    // Opening with O_CREAT and closing at once leaves an empty file, which is then reopened
    // read-only.
    close(open(readOnlyPath.c_str(), O_CREAT | O_WRONLY, 0600));
    const int readOnly = open(readOnlyPath.c_str(), O_RDONLY);
    // dup followed by close yields a descriptor number that was valid a moment ago but is now
    // closed.
    const int closed = dup(readOnly);
    close(closed);
    const DisplayOverride noDisplay(nullptr);
    // A negative descriptor, a closed one and a read-only one each give EBADF even though no
    // display is set, so the descriptor is checked before the display.
    for (const int fd : {-1, closed, readOnly}) {
        errno = 0;
        EXPECT_EQ(SaveDIBFromHWNDToFileEx(0, fd), 0) << fd;
        EXPECT_EQ(errno, EBADF) << fd;
        errno = 0;
        EXPECT_EQ(CreateBMPFileFromDCEx(nullptr, 1, fd), 0) << fd;
        EXPECT_EQ(errno, EBADF) << fd;
    }
    close(readOnly);
    EXPECT_EQ(std::filesystem::file_size(readOnlyPath), 0u);
}

TEST(CaptureDescriptors, MissingContextOrBitmapGivesEbadf) {
    ScratchDir dir;
    const int fd = open(dir.file("out.bmp").c_str(), O_CREAT | O_RDWR, 0600);
    errno = 0;
    // The descriptor here is writable, so EBADF can come only from the null context.
    EXPECT_EQ(SaveDIBFromDCToBMPFileEx(nullptr, 0, 0, 10, 10, fd), 0);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(CreateBMPFileFromDCEx(nullptr, 1, fd), 0);
    EXPECT_EQ(errno, EBADF);
    close(fd);
    kzReleaseDC(nullptr); // releasing nothing is harmless
}

// Output callback: the context is the vector, which is resized to the number of bytes the library
// asks for, and its storage is returned for the library to fill.
void* intoVector(void* context, size_t bytes) {
    auto& into = *static_cast<std::vector<uint8_t>*>(context);
    into.resize(bytes);
    return into.data();
}

// A compositor that takes the connection and never answers, as a hung one
// does: the capture gives up at its time-out and says so.
TEST(CaptureFromAHungCompositor, FailsAtTheTimeOutSayingWhy) {
    ScratchDir dir;
    const std::string path = dir.file("wayland-hung");
    // The socket is bound and listening but never accepted or read, so a client's connection is
    // queued by the kernel and gets no reply.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps the last byte of sun_path as a terminator; a path longer than the
    // buffer would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const platform::testing::ScopedEnv compositor("WAYLAND_DISPLAY", path);
    ASSERT_TRUE(kzSetCaptureSource("screencopy"));
    ASSERT_TRUE(kzSetCaptureTimeout(300));

    std::vector<uint8_t> bytes;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SaveScreenToMemory(nullptr, intoVector, &bytes));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_NE(std::string(kzCaptureFailure()).find("did not answer in time"), std::string::npos) << kzCaptureFailure();
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));

    // A time-out of zero is refused with EINVAL.
    EXPECT_FALSE(kzSetCaptureTimeout(0));
    EXPECT_EQ(errno, EINVAL);
    // Sets the time-out back to 10000 and the source to "auto", so later tests in this process do
    // not inherit the short time-out or the forced source.
    kzSetCaptureTimeout(10000);
    kzSetCaptureSource("auto");
    ::close(listener);
}

} // namespace
} // namespace kzlib_test

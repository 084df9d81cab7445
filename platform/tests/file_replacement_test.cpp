/*
 * Tests FileReplacement, which gives a descriptor to write new content through Open and Fd, and
 * puts it in place of the file only on Commit. The fixture gives each test an empty folder of its
 * own under the temp directory and lists its names, so any leftover temporary file shows up. The
 * cases cover the mode of a new file, writing through a symlink, uncommitted and failed
 * replacements, a process dying mid-write, and the form of temporary names.
 */
#include "platform/file_replacement.h"
#include "platform/process.h"
#include "platform/write_all.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileReplacementTest : public testing::Test {
protected:
    // The folder is made here and removed with all its content in the destructor, including
    // temporaries left by a failing case.
    FileReplacementTest() { fs::create_directories(folder_); }
    ~FileReplacementTest() override { fs::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Sorted so comparisons with expected lists do not depend on directory order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The && chain stops at the first step that fails, so a false result means Open, the write or
    // Commit failed.
    static bool Replace(const std::string& path, const std::string& text, mode_t mode = 0644) {
        platform::FileReplacement file(path, mode);
        return file.Open() && platform::WriteAll(file.Fd(), text.data(), text.size()) && file.Commit();
    }

    const fs::path folder_ = fs::temp_directory_path() / ("gp-replace-" + platform::NewUuidText());
};

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // Keeps only permission and special bits, dropping the file type; 0 when stat fails.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST_F(FileReplacementTest, NewContentArrivesWholeWithTheModeItShouldHave) {
    // With umask 027 a requested 0666 must come out as 0666 & ~027 = 0640; the earlier mask is put
    // back right after.
    const mode_t umask = ::umask(027);
    EXPECT_TRUE(Replace(Path("new"), "fresh", 0666));
    ::umask(umask);
    EXPECT_EQ(Read(Path("new")), "fresh");
    EXPECT_EQ(ModeOf(Path("new")), 0640u); // as a plain open with that mode would make it

    std::ofstream(Path("kept")) << "earlier";
    ASSERT_EQ(::chmod(Path("kept").c_str(), 0604), 0);
    // Replacing through the link must write its target, keep the link a link, and keep the
    // target's 0604 rather than the 0644 Replace passes.
    fs::create_symlink(Path("kept"), Path("link"));
    EXPECT_TRUE(Replace(Path("link"), "later"));
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_EQ(Read(Path("kept")), "later");
    EXPECT_EQ(ModeOf(Path("kept")), 0604u);
    // Only the three expected names remain: no temporary file is left.
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept", "link", "new"}));
}

TEST_F(FileReplacementTest, WhatIsNotCommittedLeavesTheEarlierFileAndNoTrace) {
    std::ofstream(Path("picture.png")) << "earlier";
    {
        // The scope ends without Commit, so the partial write must be thrown away.
        platform::FileReplacement file(Path("picture.png"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(platform::WriteAll(file.Fd(), "half", 4));
    }
    EXPECT_EQ(Read(Path("picture.png")), "earlier");
    EXPECT_EQ(Names(), std::vector<std::string>{"picture.png"});
    errno = 0;
    // The parent folder does not exist, so Replace fails with errno ENOENT.
    EXPECT_FALSE(Replace(Path("missing/picture.png"), "x"));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileReplacementTest, AProcessKilledWhileWritingLeavesANameThatIsKnownAsTemporary) {
    // Names of every length: one too long for a hidden name and its suffix is cut short.
    for (const std::string& name : {std::string("kzaut 12.03.2026 09 12 30.png"), std::string(NAME_MAX, 'n')}) {
        SCOPED_TRACE(name.size());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::FileReplacement file(Path(name));
            // _exit skips destructors, leaving the temporary behind as a killed process would;
            // exit code 0 says Open and the write succeeded.
            if (file.Open() && platform::WriteAll(file.Fd(), "part", 4)) ::_exit(0); // no clean-up, as with SIGKILL
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::vector<std::string> names = Names();
        ASSERT_EQ(names.size(), 1u);
        std::string_view stem;
        EXPECT_TRUE(platform::FileReplacement::IsTemporaryName(names[0], &stem)) << names[0];
        // The stem found in the leftover name is a prefix of the real name.
        EXPECT_EQ(stem, std::string_view(name).substr(0, stem.size()));
        // A dot, a second dot and six characters make 8 extra, so at most 8 are cut: the stem
        // keeps NAME_MAX - 8 characters of the long name and all of the short one.
        EXPECT_GE(stem.size(), std::min<size_t>(name.size(), NAME_MAX - 8));
        fs::remove(folder_ / names[0]);
    }
}

TEST(FileReplacementNames, OnlyHiddenNamesWithTheSuffixAreTemporary) {
    struct Case {
        const char* name;
        const char* stem; // nullptr: not a temporary name
    };
    // A temporary name is a leading dot, a non-empty stem, a dot and six letters or digits; the
    // rejected cases lack the dot, have five characters, a '!', a '-' separator or an empty stem.
    for (const Case& c :
         {Case{".kzaut 1.png.Ab3x9Z", "kzaut 1.png"}, Case{".a.AAAAAA", "a"}, Case{"kzaut 1.png.Ab3x9Z", nullptr},
          Case{".kzaut.png.Ab3x9", nullptr}, Case{".kzaut.png.Ab3x9!", nullptr}, Case{".kzaut.png-Ab3x9Z", nullptr},
          Case{"..AAAAAA", nullptr}, Case{".bashrc", nullptr}}) {
        std::string_view stem;
        EXPECT_EQ(platform::FileReplacement::IsTemporaryName(c.name, &stem), c.stem != nullptr) << c.name;
        if (c.stem) {
            EXPECT_EQ(stem, c.stem) << c.name;
        }
    }
}

#include "kzlib/tests/x_scene.h"
#include "kzsvc/tests/process_support.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/scratch_registry.h"

#include <QImage>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform::registry;
using kzsvc::test::ChildProcess;
using kzsvc::test::WaitUntil;

namespace {

// kzsvc running the automatic service with its own registry and folders.
class AutoServiceProcess : public testing::Test {
protected:
    void SetUp() override {
        auto env = Key::Create(Hive::LocalMachine, "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Environment");
        ASSERT_TRUE(env);
        ASSERT_TRUE(env->Set(Value::Text("FOLDER_ROOT", root_.string())));
    }
    Key Settings(const std::string& instance = "") {
        const std::string path = "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2\\Settings\\kzautsvc";
        auto key = Key::Create(Hive::LocalMachine, instance.empty() ? path : path + "$" + instance);
        EXPECT_TRUE(key);
        return std::move(*key);
    }
    // The files a user sees (a capture in progress is hidden).
    static std::vector<fs::path> FilesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
        return files;
    }
    static bool IsPng(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        char magic[8] = {};
        in.read(magic, 8);
        return std::string(magic, 8) == "\x89PNG\r\n\x1a\n";
    }
    // A picture a second, "same.bmp" in the folder.
    Key EverySecondAsSameBmp(const fs::path& folder) {
        Key settings = Settings();
        for (const Value& value :
             {Value::Number("Timeout", 1), Value::Text("Folder", folder.string()), Value::Text("File", "same"),
              Value::Number("Real format type", 1), Value::Text("Real format ext", "bmp")})
            EXPECT_TRUE(settings.Set(value)) << value.name;
        return settings;
    }
    std::string LogText() const {
        std::ifstream log(root_ / "log" / "kzsvc.log");
        return std::string((std::istreambuf_iterator<char>(log)), {});
    }
    static int Stop(const std::string& instance = "") {
        std::vector<std::string> args = {"/ds", "/sname", "kzautsvc"};
        if (!instance.empty()) args.insert(args.end(), {"/iname", instance});
        return kzsvc::test::RunToEnd(KZSVC_PATH, args);
    }

    platform::testing::ScratchRegistry scratch_{"autosvc"};
    const fs::path root_ = scratch_.Folder();
};

} // namespace

TEST_F(AutoServiceProcess, CapturesOnItsIntervalAndFollowsSettingChangesAtOnce) {
    Key settings = Settings();
    ASSERT_TRUE(settings.Set(Value::Number("Timeout", 60)));
    ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc"});
    const fs::path exportFolder = root_ / "export";
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(exportFolder); }, 10s)) << "the export folder is created";
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(FilesIn(exportFolder).empty()) << "the first capture comes one interval after the start";

    // A shorter interval takes effect while the service waits.
    ASSERT_TRUE(settings.Set(Value::Number("Timeout", 1)));
    ASSERT_TRUE(WaitUntil([&] { return !FilesIn(exportFolder).empty(); }, 10s));
    fs::path shot = FilesIn(exportFolder).front();
    EXPECT_EQ(shot.extension(), ".png");
    EXPECT_EQ(shot.filename().string().rfind("kzaut ", 0), 0u) << shot;
    ASSERT_TRUE(WaitUntil([&] { return IsPng(shot); }, 5s));
    QImage picture(QString::fromStdString(shot.string()));
    EXPECT_EQ(picture.size(), QSize(1024, 768)) << "the whole screen";

    // No extension: still converted to the format type; the folder follows too.
    const fs::path other = root_ / "other";
    ASSERT_TRUE(settings.Set(Value::Text("Real format ext", "")));
    ASSERT_TRUE(settings.Set(Value::Text("File", "plain")));
    ASSERT_TRUE(settings.Set(Value::Text("Folder", other.string())));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(other / "plain") && IsPng(other / "plain"); }, 10s));

    EXPECT_EQ(Stop(), 0);
    auto status = service.WaitExit(10s);
    ASSERT_TRUE(status) << "/ds ends the running service";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(AutoServiceProcess, NamedInstanceUsesItsOwnSettingsKey) {
    const fs::path folderA = root_ / "a";
    Key settingsA = Settings("A");
    ASSERT_TRUE(settingsA.Set(Value::Number("Timeout", 1)));
    ASSERT_TRUE(settingsA.Set(Value::Text("Folder", folderA.string())));
    ASSERT_TRUE(settingsA.Set(Value::Number("Real format type", 1)));
    ASSERT_TRUE(settingsA.Set(Value::Text("Real format ext", "bmp")));
    ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc", "/iname", "A"});
    ASSERT_TRUE(WaitUntil([&] { return !FilesIn(folderA).empty(); }, 10s));
    fs::path shot = FilesIn(folderA).front();
    EXPECT_EQ(shot.extension(), ".bmp");
    EXPECT_TRUE(FilesIn(root_ / "export").empty()) << "the unnamed key's defaults are not used";
    EXPECT_EQ(Stop("A"), 0);
    EXPECT_TRUE(service.WaitExit(10s));
}

TEST_F(AutoServiceProcess, AFailedCaptureLeavesNoFileAndSpoilsNoEarlierOne) {
    // Without a display every capture fails; the file of the same name that
    // an earlier capture left must keep its content, and nothing else appears.
    const fs::path folder = root_ / "shots";
    fs::create_directories(folder);
    { std::ofstream(folder / "same.png") << "earlier"; }
    // A named instance of its own. It ends with the end of its session
    // (SIGTERM): "/ds" without a display reaches every instance of the
    // service on every display, those of tests running beside this one too,
    // and today it does so even when it names an instance.
    Key settings = Settings("nodisplay");
    ASSERT_TRUE(settings.Set(Value::Number("Timeout", 1)));
    ASSERT_TRUE(settings.Set(Value::Text("Folder", folder.string())));
    ASSERT_TRUE(settings.Set(Value::Text("File", "same")));
    // Started and stopped alike without a display (the display is part of
    // the running copy's name).
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
    {
        ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc", "/iname", "nodisplay"});
        std::this_thread::sleep_for(3500ms);
        std::vector<fs::path> everything;
        for (auto& entry : fs::directory_iterator(folder)) everything.push_back(entry.path());
        EXPECT_EQ(everything, std::vector<fs::path>{folder / "same.png"});
        std::ifstream in(folder / "same.png");
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "earlier");
        ASSERT_EQ(::kill(service.Pid(), SIGTERM), 0);
        EXPECT_TRUE(service.WaitExit(10s));
    }
    // Said once, not at every interval.
    std::ifstream log(root_ / "log" / "kzsvc.log");
    std::string line;
    int warnings = 0;
    while (std::getline(log, line))
        if (line.find("kzautsvc: can't make the screenshot " + (folder / "same.png").string() + ": ") !=
            std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
}

// A failure is logged once while it stays, and again when a settings change
// makes captures fail somewhere else; a format that can't be written is
// logged with its reason and the file holds a BMP.
TEST_F(AutoServiceProcess, LogsAFailureAgainWhenItChangesAndAFormatKeptAsBmp) {
    const fs::path blocker = root_ / "a-file";
    { std::ofstream(blocker) << "not a folder"; }
    Key settings = Settings();
    ASSERT_TRUE(settings.Set(Value::Number("Timeout", 1)));
    ASSERT_TRUE(settings.Set(Value::Text("File", "same")));
    ASSERT_TRUE(settings.Set(Value::Text("Folder", (blocker / "first").string())));
    ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc"});
    auto warningsAbout = [&](const std::string& text) {
        std::istringstream log(LogText());
        std::string line;
        int count = 0;
        while (std::getline(log, line)) count += line.find(text) != std::string::npos;
        return count;
    };
    const std::string first =
        "can't make the screenshot " + (blocker / "first" / "same.png").string() + ": Not a directory";
    const std::string second =
        "can't make the screenshot " + (blocker / "second" / "same.png").string() + ": Not a directory";
    ASSERT_TRUE(WaitUntil([&] { return warningsAbout(first) == 1; }, 10s));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(warningsAbout(first), 1) << "said once while it stays";
    ASSERT_TRUE(settings.Set(Value::Text("Folder", (blocker / "second").string())));
    EXPECT_TRUE(WaitUntil([&] { return warningsAbout(second) == 1; }, 10s)) << "a new failure is said\n" << LogText();

    const fs::path folder = root_ / "wmf";
    ASSERT_TRUE(settings.Set(Value::Number("Real format type", 10)));
    ASSERT_TRUE(settings.Set(Value::Text("Real format ext", "wmf")));
    ASSERT_TRUE(settings.Set(Value::Text("Folder", folder.string())));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(folder / "same.wmf"); }, 10s));
    EXPECT_TRUE(WaitUntil([&] { return warningsAbout("kzautsvc: screenshots are made again") == 1; }, 5s)) << LogText();
    EXPECT_TRUE(WaitUntil([&] { return warningsAbout("kzautsvc: format 10 (WMF) can't be written: ") == 1; }, 5s));
    std::ifstream shot(folder / "same.wmf", std::ios::binary);
    char magic[2] = {};
    shot.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "BM");
    EXPECT_EQ(Stop(), 0);
    EXPECT_TRUE(service.WaitExit(10s));
}

TEST_F(AutoServiceProcess, AReplacedScreenshotKeepsTheModeOfTheEarlierOne) {
    const fs::path folder = root_ / "kept";
    fs::create_directories(folder);
    const fs::path shot = folder / "same.bmp";
    { std::ofstream(shot) << "earlier"; }
    fs::permissions(shot, fs::perms::owner_read | fs::perms::owner_write);
    Key settings = EverySecondAsSameBmp(folder);
    ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc"});
    ASSERT_TRUE(WaitUntil([&] { return fs::file_size(shot) > 1000; }, 10s));
    EXPECT_EQ(fs::status(shot).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FilesIn(folder), std::vector<fs::path>{shot});
    EXPECT_EQ(Stop(), 0);
    EXPECT_TRUE(service.WaitExit(10s));
}

// Hidden pictures an earlier run left when it was killed while writing are
// removed at the start; nothing else is: not another program's or user's
// hidden files, nor one written after the start, nor a link.
TEST_F(AutoServiceProcess, RemovesOnlyItsOwnUnfinishedPicturesAtTheStart) {
    const fs::path folder = root_ / "shots";
    fs::create_directories(folder);
    const auto old = fs::file_time_type::clock::now() - 1h;
    const auto later = fs::file_time_type::clock::now() + 1h;
    auto make = [&](const std::string& name, fs::file_time_type when, const std::string& content = "cut short") {
        std::ofstream(folder / name) << content;
        fs::last_write_time(folder / name, when);
    };
    const std::vector<std::string> ours = {".kzaut 12.03.2026 09 12 30.png.Ab3x9Z", ".kzaut 1 2.png.QQ12zz"};
    make(ours[0], old);
    make(ours[1], old, "");
    std::vector<std::string> kept = {".other 1.png.Ab3x9Z", ".kzaut 1.jpg.Ab3x9Z", "kzaut 1.png.Ab3x9Z",
                                     ".kzaut 4.png.Ab3x9", ".kzaut 5.png.Ab3x9Z~"};
    for (const std::string& name : kept) make(name, old);
    kept.push_back(".kzaut 6.png.Writtn");
    make(kept.back(), later);
    kept.push_back(".kzaut 7.png.Linked");
    fs::create_symlink(folder / kept[0], folder / kept.back());
    if (::geteuid() == 0) {
        kept.push_back(".kzaut 8.png.Others");
        make(kept.back(), old);
        ASSERT_EQ(::chown((folder / kept.back()).c_str(), 65534, 65534), 0);
    }
    Key settings = Settings();
    ASSERT_TRUE(settings.Set(Value::Number("Timeout", 3600)));
    ASSERT_TRUE(settings.Set(Value::Text("Folder", folder.string())));
    ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc"});
    const std::string said = "kzautsvc: removed 2 unfinished pictures an earlier run left in " + folder.string() + "/";
    EXPECT_TRUE(WaitUntil([&] { return LogText().find(said) != std::string::npos; }, 10s)) << LogText();
    for (const std::string& name : ours) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << name;
    EXPECT_EQ(Stop(), 0);
    EXPECT_TRUE(service.WaitExit(10s));
}

// A deleted folder is made again at the next capture; a capture that would
// leave less than MinFreeMB free waits, and both are said, as is the end of
// the wait.
TEST_F(AutoServiceProcess, MakesADeletedFolderAgainAndPausesForSpace) {
    const fs::path folder = root_ / "shots";
    const fs::path shot = folder / "same.bmp";
    Key settings = EverySecondAsSameBmp(folder);
    ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc"});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(shot); }, 10s));
    fs::remove_all(folder);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(shot); }, 10s)) << LogText();
    EXPECT_NE(LogText().find("kzautsvc: the folder " + folder.string() + "/ was gone and is made again"),
              std::string::npos)
        << LogText();

    // More than any disk here has free.
    ASSERT_TRUE(settings.Set(Value::Number("MinFreeMB", 1u << 20)));
    EXPECT_TRUE(WaitUntil([&] { return LogText().find("kzautsvc: screenshots pause: ") != std::string::npos; }, 10s));
    fs::remove(shot);
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(fs::exists(shot)) << "nothing is written while there is no room";
    ASSERT_TRUE(settings.Set(Value::Number("MinFreeMB", 0)));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(shot); }, 10s));
    EXPECT_TRUE(WaitUntil([&] { return LogText().find("kzautsvc: screenshots resume") != std::string::npos; }, 5s));
    EXPECT_EQ(Stop(), 0);
    EXPECT_TRUE(service.WaitExit(10s));
}

TEST_F(AutoServiceProcess, RunsOnWhileItsDisplayIsGoneOrHungAndSavesAgainWhenItIsBack) {
    auto product = Key::Create(Hive::LocalMachine, "Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2");
    ASSERT_TRUE(product);
    ASSERT_TRUE(product->Set(Value::Number("CaptureTimeout", 1)));
    const fs::path folder = root_ / "shots";
    Key settings = EverySecondAsSameBmp(folder);
    kzlib_test::PrivateXvfb server("320x240x24", {});
    ChildProcess service(KZSVC_PATH, {"/d", "/sname", "kzautsvc"},
                         kzsvc::test::ChildSetup{{}, {}, {"DISPLAY=" + server.display()}, {}});
    const fs::path shot = folder / "same.bmp";
    const auto linesWith = [&](const std::string& text) {
        std::istringstream log(LogText());
        int count = 0;
        for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos;
        return count;
    };
    const auto savesAgain = [&] {
        fs::remove(shot);
        return WaitUntil([&] { return fs::exists(shot); }, 10s);
    };
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(shot); }, 10s));

    // Gone: the loss is logged once, however many captures fail.
    server.stop();
    ASSERT_TRUE(WaitUntil([&] { return linesWith("kzautsvc: can't make the screenshot") == 1; }, 10s)) << LogText();
    fs::remove(shot);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(linesWith("kzautsvc: can't make the screenshot"), 1) << LogText();
    EXPECT_FALSE(fs::exists(shot));
    // Back on the same display: pictures again, and said once.
    server.restart();
    EXPECT_TRUE(savesAgain()) << LogText();
    EXPECT_TRUE(WaitUntil([&] { return linesWith("kzautsvc: screenshots are made again") == 1; }, 5s)) << LogText();

    // Hung: each capture ends at the time-out, said once, and the worker goes on.
    server.pause();
    EXPECT_TRUE(WaitUntil([&] { return linesWith("did not answer") == 1; }, 10s)) << LogText();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(linesWith("did not answer"), 1) << LogText();
    server.resume();
    EXPECT_TRUE(savesAgain()) << LogText();
    EXPECT_EQ(linesWith("kzautsvc: screenshots are made again"), 2) << LogText();

    ASSERT_TRUE(service.Running());
    ::kill(service.Pid(), SIGTERM);
    const auto status = service.WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

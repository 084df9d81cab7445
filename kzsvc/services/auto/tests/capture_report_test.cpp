#include "kzsvc/services/auto/capture_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kzsvc::CaptureOutcome;
using kzsvc::CaptureReport;

namespace {

CaptureOutcome Failed(const std::string& path, const std::string& folder, const std::string& reason) {
    return {false, path, folder, reason, ""};
}

CaptureOutcome Made(const std::string& fallback = "") { return {true, "/shots/x.png", "/shots/", "", fallback}; }

CaptureOutcome NoRoom(const std::string& why) {
    CaptureOutcome outcome = Failed("/shots/x.png", "/shots/", why);
    outcome.noRoom = true;
    return outcome;
}

CaptureOutcome MadeInAFolderMadeAgain() {
    CaptureOutcome outcome = Made();
    outcome.folderMadeAgain = true;
    return outcome;
}

std::vector<std::string> Texts(const std::vector<CaptureReport::Line>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back((line.level == CaptureReport::Level::Warning ? "W" : "I") +
                        std::string(line.change ? "! " : " ") + line.text);
    return texts;
}

} // namespace

// One capture after the other, each with the lines it makes the service log.
TEST(CaptureReport, SaysWhatChangesOnceAndNothingWhileItStays) {
    struct Step {
        CaptureOutcome outcome;
        std::vector<std::string> logged;
    };
    const std::string kNoBmp = "format 10 (WMF) can't be written: no encoder";
    const std::string kNoGif = "format 2 (GIF) can't be written: too large";
    const std::string kLow = "3 MB free in /shots/, MinFreeMB keeps 64 MB free";
    // "!": a change of state, which the log writes however often it comes.
    const Step steps[] = {
        {Made(), {}},
        {Failed("/a/1.png", "/a/", "No such device or address"),
         {"W! kzautsvc: can't make the screenshot /a/1.png: No such device or address\n"}},
        // Another file name in the same folder, for the same reason: nothing new.
        {Failed("/a/2.png", "/a/", "No such device or address"), {}},
        // Another reason, or another folder after a settings change: said again.
        {Failed("/a/3.png", "/a/", "Not a directory"),
         {"W! kzautsvc: can't make the screenshot /a/3.png: Not a directory\n"}},
        {Failed("/b/4.png", "/b/", "Not a directory"),
         {"W! kzautsvc: can't make the screenshot /b/4.png: Not a directory\n"}},
        {Made(), {"I! kzautsvc: screenshots are made again\n"}},
        // Each reason for a BMP once, however the formats alternate.
        {Made(kNoBmp), {"W kzautsvc: " + kNoBmp + "; screenshots are saved as BMP\n"}},
        {Made(kNoBmp), {}},
        {Made(kNoGif), {"W kzautsvc: " + kNoGif + "; screenshots are saved as BMP\n"}},
        {Made(), {}},
        {Made(kNoBmp), {}},
        {Failed("/b/5.png", "/b/", "Not a directory"),
         {"W! kzautsvc: can't make the screenshot /b/5.png: Not a directory\n"}},
        // Too little room: a pause, said once, then the resumption.
        {NoRoom(kLow), {"W! kzautsvc: screenshots pause: " + kLow + "\n"}},
        {NoRoom(kLow), {}},
        {Made(), {"I! kzautsvc: screenshots resume: there is room again\n"}},
        {NoRoom(kLow), {"W! kzautsvc: screenshots pause: " + kLow + "\n"}},
        {Failed("/b/6.png", "/b/", "Not a directory"),
         {"W! kzautsvc: can't make the screenshot /b/6.png: Not a directory\n"}},
        {NoRoom(kLow), {"W! kzautsvc: screenshots pause: " + kLow + "\n"}},
        // A deleted folder made again is said; the capture in it works.
        {MadeInAFolderMadeAgain(),
         {"I kzautsvc: the folder /shots/ was gone and is made again\n",
          "I! kzautsvc: screenshots resume: there is room again\n"}},
        {Made(), {}},
    };
    CaptureReport report;
    int step = 0;
    for (const Step& s : steps) EXPECT_EQ(Texts(report.After(s.outcome)), s.logged) << "step " << step++;
}

#include "kzsvc/services/auto/owner_service.h"
#include "cmlib/thread/text.h"
#include "image/format.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/auto/capture_name.h"
#include "kzsvc/services/auto/leftover_pictures.h"
#include "platform/event.h"
#include "platform/file_replacement.h"
#include "platform/write_all.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace kzsvc {

namespace {
constexpr uint32_t kWorkerStopTimeoutMs = 1000;

void OwnerServiceMain(uint32_t, char**) { LogServiceStart(ids::kAutoName); }
} // namespace

CKZOwnerService::CKZOwnerService(const cmlib::res::ResourceModule& moduleInstance, uint32_t nameId,
                                 uint32_t displayNameId, uint32_t descriptionId, uint32_t fourthId,
                                 const char* messageModule)
    : CKZInstanceService(kIdentifier, moduleInstance, nameId, displayNameId, descriptionId, fourthId, messageModule) {}

CKZOwnerService::~CKZOwnerService() { Stop(kWorkerStopTimeoutMs); }

uint32_t CKZOwnerService::GetResourceID() const { return ids::kAutoResource; }

cmlib::ntservice::ServiceMain CKZOwnerService::GetServiceMain() const { return OwnerServiceMain; }

int32_t CKZOwnerService::OnPrepareRun() {
    // Not on the worker: see PrepareCodecs.
    glasspane::image::PrepareCodecs();
    Log().Information("kzautsvc: %s\n", glasspane::image::ApplyCaptureSourceSetting().c_str());
    stopEvent_ = OpenInstanceEvent();
    Start();
    return 0;
}

int32_t CKZOwnerService::OnPrepareStop() {
    Stop(kWorkerStopTimeoutMs);
    return 0;
}

namespace {

// 0, or the system's reason the file could not be written. A failed write
// leaves neither an empty file nor a spoilt earlier one, and the picture only
// counts as written once it and its folder entry are on disk.
int WriteScreenshotFile(const std::string& path, const glasspane::image::ByteBuffer& bytes) {
    errno = 0;
    platform::FileReplacement file(path);
    if (file.Open() && platform::WriteAll(file.Fd(), bytes.data(), bytes.size()) && file.Commit()) return 0;
    return errno != 0 ? errno : EIO;
}

// 0 when the folder is there, made again if it was gone; else why it is not.
int ReadyFolder(const std::string& folder, bool& madeAgain) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (const int error = cmlib::CreateFolderPath(folder)) return error;
    madeAgain = true;
    return 0;
}

// Why `bytes` more would take the folder's file system below the free space
// to keep; empty when there is room or the room can't be told.
std::string NoRoomReason(const std::string& folder, size_t bytes, uint64_t keepFree) {
    if (keepFree == 0) return {};
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) return {};
    const uint64_t free = uint64_t(space.f_bavail) * space.f_frsize;
    if (free >= keepFree && free - keepFree >= bytes) return {};
    char text[160];
    std::snprintf(text, sizeof text, "%llu MB free in ", static_cast<unsigned long long>(free >> 20));
    return text + folder + ", a " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
           " MB picture would leave less than " + std::to_string(keepFree >> 20) + " MB (MinFreeMB)";
}

} // namespace

CaptureOutcome CKZOwnerService::CaptureOnce(const CaptureSettings& settings, time_t when,
                                            glasspane::image::Workspace& workspace) {
    namespace image = glasspane::image;
    CaptureOutcome outcome;
    outcome.path = CapturePath(settings, when);
    outcome.folder = settings.folder;
    image::Picture picture;
    if (!image::CaptureScreen(picture, workspace, settings.output)) {
        outcome.failure = image::CaptureFailureText(errno);
        return outcome;
    }
    if (!picture.Encode(settings.formatType, workspace)) {
        outcome.fallback = image::NotWrittenReason(settings.formatType, picture.Width(), picture.Height());
        if (!picture.Encode(image::kBmp, workspace)) {
            outcome.failure = cmlib::SystemErrorText(ENOMEM);
            return outcome;
        }
    }
    if (const int error = ReadyFolder(settings.folder, outcome.folderMadeAgain)) {
        outcome.failure = cmlib::SystemErrorText(error);
        return outcome;
    }
    outcome.failure = NoRoomReason(settings.folder, workspace.output.size(), settings.minFreeBytes);
    if (!outcome.failure.empty()) {
        outcome.noRoom = true;
        return outcome;
    }
    if (const int error = WriteScreenshotFile(outcome.path, workspace.output)) {
        outcome.failure = cmlib::SystemErrorText(error);
        return outcome;
    }
    outcome.made = true;
    return outcome;
}

void CKZOwnerService::WarmUp(int formatType, glasspane::image::Workspace& workspace, const std::string& output) {
    glasspane::image::Picture picture;
    if (glasspane::image::CaptureScreen(picture, workspace, output)) picture.Encode(formatType, workspace);
}

uint32_t CKZOwnerService::Run() {
    using namespace platform::registry;
    auto key = Key::Create(Hive::LocalMachine, CaptureSettingsKeyPath(InstanceName()));
    // The machine-wide registry is read-only for users: its key is made by root.
    if (!key) key = Key::Open(Hive::LocalMachine, CaptureSettingsKeyPath(InstanceName()), Access::Read);
    if (!key) {
        Log().Error("kzautsvc: no settings key %s\n", CaptureSettingsKeyPath(InstanceName()).c_str());
        return 1;
    }
    // The notification stays armed for the key's life; a first pass that
    // re-reads the settings stands in for the change event starting signalled.
    auto changes = key->WatchValues();
    if (!changes) return 1;
    const time_t startedAt = std::time(nullptr);
    CaptureSettings settings = ReadCaptureSettings(*key, Environment());
    if (const size_t removed = RemoveLeftoverPictures(settings, startedAt))
        Log().Information("kzautsvc: removed %zu unfinished pictures an earlier run left in %s\n", removed,
                          settings.folder.c_str());
    WarmUp(settings.formatType, workspace_, settings.output);
    bool firstPass = true;
    CaptureReport report;

    for (;;) {
        platform::Waitable* waits[3] = {&KillEvent(), changes.get(), stopEvent_};
        const size_t count = stopEvent_ ? 3 : 2;
        const int timeoutMs = settings.intervalMs >= uint32_t(INT_MAX) ? -1 : int(settings.intervalMs);
        int signalled = firstPass ? 1 : platform::WaitForAny(std::span(waits, count), timeoutMs);
        firstPass = false;
        if (signalled == platform::kWaitTimeout) {
            for (const CaptureReport::Line& line :
                 report.After(CaptureOnce(settings, std::time(nullptr), workspace_))) {
                const bool warning = line.level == CaptureReport::Level::Warning;
                if (line.change)
                    Log().StateChange(warning ? cmlib::CLog::Change::Warning : cmlib::CLog::Change::Information, "%s",
                                      line.text.c_str());
                else if (warning)
                    Log().Warning("%s", line.text.c_str());
                else
                    Log().Information("%s", line.text.c_str());
            }
        } else if (signalled == 1) {
            settings = ReadCaptureSettings(*key, Environment());
            Log().Information("kzautsvc: a screenshot every %u s into %s\n", unsigned(settings.intervalMs / 1000),
                              settings.folder.c_str());
        } else if (signalled == 2) {
            PostCloseRequest();
            break;
        } else {
            break;
        }
    }
    return 0;
}

} // namespace kzsvc

#include "kzsvc/services/auto/owner_service.h"
#include "cmlib/thread/text.h"
#include "image/format.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/auto/capture_name.h"
#include "platform/event.h"
#include "platform/file_replacement.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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

// 0, or the system's reason the file could not be written.
int WriteScreenshotFile(const std::string& path, const glasspane::image::ByteBuffer& bytes) {
    errno = 0;
    // A failed write leaves neither an empty file nor a spoilt earlier one;
    // a name too long for the hidden temporary file is written in place.
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - nameAt + 8 > NAME_MAX) {
        platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file && platform::WriteAll(file.get(), bytes.data(), bytes.size()) && ::close(file.release()) == 0)
            return 0;
    } else {
        platform::FileReplacement file(path);
        if (file.Open() && platform::WriteAll(file.Fd(), bytes.data(), bytes.size()) && file.Commit()) return 0;
    }
    return errno != 0 ? errno : EIO;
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
    CaptureSettings settings = ReadCaptureSettings(*key, Environment());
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
                if (line.level == CaptureReport::Level::Warning)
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

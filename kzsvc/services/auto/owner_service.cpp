#include "kzsvc/services/auto/owner_service.h"
#include "cmlib/thread/text.h"
#include "kzlib/kzlib.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/auto/capture_name.h"
#include "platform/event.h"
#include "image/picture.h"
#include "platform/file_replacement.h"

#include <cerrno>
#include <climits>

namespace kzsvc {

namespace {
constexpr uint32_t kWorkerStopTimeoutMs = 1000;

void OwnerServiceMain(uint32_t, char**) {
    LogServiceStart(ids::kAutoName);
}
} // namespace

CKZOwnerService::CKZOwnerService(const cmlib::res::ResourceModule& moduleInstance, uint32_t nameId,
                                 uint32_t displayNameId, uint32_t descriptionId, uint32_t fourthId,
                                 const char* messageModule)
    : CKZInstanceService(kIdentifier, moduleInstance, nameId, displayNameId, descriptionId, fourthId,
                         messageModule) {}

CKZOwnerService::~CKZOwnerService() {
    Stop(kWorkerStopTimeoutMs);
}

uint32_t CKZOwnerService::GetResourceID() const {
    return ids::kAutoResource;
}

cmlib::ntservice::ServiceMain CKZOwnerService::GetServiceMain() const {
    return OwnerServiceMain;
}

int32_t CKZOwnerService::OnPrepareRun() {
    stopEvent_ = OpenInstanceEvent();
    Start();
    return 0;
}

int32_t CKZOwnerService::OnPrepareStop() {
    Stop(kWorkerStopTimeoutMs);
    return 0;
}

std::string CKZOwnerService::CaptureOnce(const CaptureSettings& settings, time_t when) {
    const std::string path = CapturePath(settings, when);
    errno = 0;
    // A failed capture leaves neither an empty file nor a spoilt earlier
    // one; a name too long for the hidden temporary file is captured in place.
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - nameAt + 8 > NAME_MAX) {
        if (!SaveDIBFromHWNDToFileA(0, path.c_str())) return {};
    } else {
        platform::FileReplacement file(path);
        if (!file.Open() || !SaveDIBFromHWNDToFileEx(0, file.Fd()) || !file.Commit()) return {};
    }
    // A failed conversion leaves the BMP under the target name.
    glasspane::image::Picture picture;
    if (picture.Load(path, glasspane::image::kBmp)) picture.Save(path, settings.formatType);
    return path;
}

uint32_t CKZOwnerService::Run() {
    using namespace platform::registry;
    auto key = Key::Create(Hive::LocalMachine, CaptureSettingsKeyPath(InstanceName()));
    if (!key) return 1;
    // The notification stays armed for the key's life; a first pass that
    // re-reads the settings stands in for the change event starting signalled.
    auto changes = key->WatchValues();
    if (!changes) return 1;
    CaptureSettings settings = ReadCaptureSettings(*key, Environment());
    bool firstPass = true;
    // A failing capture is logged when it starts failing and once more when
    // it works again, not at every interval.
    bool failing = false;

    for (;;) {
        platform::Waitable* waits[3] = {&KillEvent(), changes.get(), stopEvent_};
        const size_t count = stopEvent_ ? 3 : 2;
        const int timeoutMs = settings.intervalMs >= uint32_t(INT_MAX) ? -1 : int(settings.intervalMs);
        int signalled = firstPass ? 1 : platform::WaitForAny(std::span(waits, count), timeoutMs);
        firstPass = false;
        if (signalled == platform::kWaitTimeout) {
            const time_t now = std::time(nullptr);
            const bool made = !CaptureOnce(settings, now).empty();
            if (!made && !failing) {
                const int error = errno ? errno : EIO;
                Log().Warning("kzautsvc: can't make the screenshot %s: %s\n", CapturePath(settings, now).c_str(),
                              cmlib::SystemErrorText(error).c_str());
            } else if (made && failing) {
                Log().Information("kzautsvc: screenshots are made again\n");
            }
            failing = !made;
        } else if (signalled == 1) {
            settings = ReadCaptureSettings(*key, Environment());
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

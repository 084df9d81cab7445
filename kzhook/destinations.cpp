#include "kzhook/destinations.h"
#include "cmlib/env/module_environment.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace kzhook {

namespace {

// Plenty for files written by hand; a bound, so a full folder ends the search.
constexpr int kMaxNumberedNames = 10000;

std::string NumberedPath(const std::string& path, int number) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    const size_t cut = hasExtension ? dot : path.size();
    return path.substr(0, cut) + "-" + std::to_string(number) + path.substr(cut);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Why a file could not be made in a folder: a folder that could not be made
// is the cause of its "no such file".
int ReasonBelow(int folderError) { return errno == ENOENT && folderError != 0 ? folderError : errno; }

} // namespace

std::string DatedFileName(std::string_view label, const std::tm& local, int milliseconds, std::string_view extension) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d-%03d.", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return std::string(label) + stamp + std::string(extension);
}

std::optional<std::string> ClaimUnusedPath(const std::string& path) {
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        std::string candidate = n == 1 ? path : NumberedPath(path, n);
        platform::UniqueFd fd(::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
        if (fd) return candidate;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

std::optional<std::string> SaveToFile(const glasspane::image::Picture& picture, const HookSettings& settings,
                                      std::string_view label) {
    std::string_view extension = FormatExtension(settings.format);
    if (!picture.IsValid() || extension.empty()) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string folder = settings.TargetFolder();
    const int folderError = cmlib::CreateFolderPath(folder);

    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    int milliseconds =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Two presses within one millisecond must not overwrite each other.
    auto path = ClaimUnusedPath(folder + DatedFileName(label, local, milliseconds, extension));
    if (!path) {
        errno = ReasonBelow(folderError);
        return std::nullopt;
    }
    if (!picture.Save(*path, settings.format)) {
        const int error = errno ? errno : EIO;
        ::unlink(path->c_str());
        errno = error;
        return std::nullopt;
    }
    return path;
}

PrintResult PrintPicture(const glasspane::image::Picture& picture, const HookSettings& settings,
                         std::string_view title) {
    PrintResult result;
    if (!picture.IsValid()) return result;
    QPrinter printer(QPrinter::HighResolution);
    if (const std::string printFile = settings.PrintFilePath(); !printFile.empty()) {
        const int folderError = cmlib::CreateFolderPath(FolderOf(printFile));
        errno = 0;
        auto path = ClaimUnusedPath(printFile);
        if (!path) return {PrintResult::PrintFileFailed, printFile, errno ? ReasonBelow(folderError) : EIO};
        result.where = *path;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(*path));
    } else {
        QString name =
            settings.printer.empty() ? QPrinterInfo::defaultPrinterName() : QString::fromStdString(settings.printer);
        if (name.isEmpty()) return {PrintResult::NoPrinter, {}, 0};
        printer.setPrinterName(name);
        result.where = name.toStdString();
    }
    if (!printer.isValid()) return {PrintResult::NoPrinter, result.where, 0};
    printer.setDocName(QString::fromUtf8(title.data(), qsizetype(title.size())));
    const QImage& image = picture.Image();
    if (image.width() > image.height()) printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer)) {
        const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
        if (toFile) ::unlink(result.where.c_str());
        return {toFile ? PrintResult::PrintFileFailed : PrintResult::Failed, result.where, toFile ? EIO : 0};
    }
    QRect page = painter.viewport();
    QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(page.topLeft(), size), image);
    result.status = painter.end() ? PrintResult::Printed : PrintResult::Failed;
    return result;
}

} // namespace kzhook

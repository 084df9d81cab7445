/*
 * Sends a picture to a destination. SaveToFile writes it under a dated name claimed through
 * WriteDatedFile. PrintPicture draws it, scaled, on one page, either into a newly claimed PDF file
 * named after the configured print file or onto the configured or default printer. A PrintResult
 * reports which of these happened, and any errno.
 */
#include "kzhook/destinations.h"
#include "cmlib/env/module_environment.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <cstdio>

namespace kzhook {

namespace {

// The folder part with its trailing slash: "/a/b.pdf" gives "/a/", and a bare name gives an empty
// string, which ClaimUnusedPath then resolves against the working folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::optional<std::string> SaveToFile(const glasspane::image::Picture& picture, const HookSettings& settings,
                                      std::string_view label) {
    // An invalid picture is refused before any file is claimed, so no empty file is left behind.
    if (!picture.IsValid()) {
        errno = EINVAL;
        return std::nullopt;
    }
    return WriteDatedFile(settings, label,
                          [&](const std::string& path) { return picture.Save(path, settings.format); });
}

PrintResult PrintPicture(const glasspane::image::Picture& picture, const HookSettings& settings,
                         std::string_view title) {
    PrintResult result;
    if (!picture.IsValid()) return result;
    QPrinter printer(QPrinter::HighResolution);
    if (const std::string printFile = settings.PrintFilePath(); !printFile.empty()) {
        const int folderError = cmlib::CreateFolderPath(FolderOf(printFile));
        // Cleared so that a claim that fails without setting errno is reported as EIO.
        errno = 0;
        auto path = ClaimUnusedPath(printFile);
        // A missing folder is blamed on the folder-creation error, when there was one, through
        // ReasonBelow.
        if (!path) return {PrintResult::PrintFileFailed, printFile, errno ? ReasonBelow(folderError) : EIO};
        result.where = *path;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(*path));
    } else {
        QString name =
            settings.printer.empty() ? QPrinterInfo::defaultPrinterName() : QString::fromStdString(settings.printer);
        // An empty name means no printer is configured and none is the default.
        if (name.isEmpty()) return {PrintResult::NoPrinter, {}, 0};
        printer.setPrinterName(name);
        result.where = name.toStdString();
    }
    if (!printer.isValid()) return {PrintResult::NoPrinter, result.where, 0};
    printer.setDocName(QString::fromUtf8(title.data(), qsizetype(title.size())));
    const QImage& image = picture.Image();
    // Wider-than-tall pictures print in landscape, so scaling leaves less of the page empty.
    if (image.width() > image.height()) printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer)) {
        const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
        // The claimed file would otherwise stay behind, empty.
        if (toFile) ::unlink(result.where.c_str());
        return {toFile ? PrintResult::PrintFileFailed : PrintResult::Failed, result.where, toFile ? EIO : 0};
    }
    QRect page = painter.viewport();
    // Largest size that fits the page and keeps the aspect ratio: a 1000x500 image on a 2000x3000
    // viewport is drawn at 2000x1000 from the top left.
    QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(page.topLeft(), size), image);
    result.status = painter.end() ? PrintResult::Printed : PrintResult::Failed;
    return result;
}

} // namespace kzhook

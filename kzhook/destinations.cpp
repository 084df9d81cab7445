#include "kzhook/destinations.h"
#include "cmlib/env/module_environment.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace kzhook {

std::string DatedFileName(std::string_view label, const std::tm& local, int milliseconds, std::string_view extension) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d-%03d.", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return std::string(label) + stamp + std::string(extension);
}

std::optional<std::string> SaveToFile(const glasspane::image::Picture& picture, const HookSettings& settings,
                                      std::string_view label) {
    std::string_view extension = FormatExtension(settings.format);
    if (!picture.IsValid() || extension.empty()) return std::nullopt;
    std::string folder = settings.TargetFolder();
    cmlib::CreateFolderPath(folder);

    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    int milliseconds = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string name = DatedFileName(label, local, milliseconds, extension);
    std::string path = folder + name;
    // Two presses within one millisecond must not overwrite each other.
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = folder + name.substr(0, name.size() - extension.size() - 1) + "-" + std::to_string(n) + "." +
               std::string(extension);
    if (!picture.Save(path, settings.format)) return std::nullopt;
    return path;
}

bool PrintPicture(const glasspane::image::Picture& picture, const HookSettings& settings, std::string_view title) {
    if (!picture.IsValid()) return false;
    QPrinter printer(QPrinter::HighResolution);
    if (!settings.printFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(settings.printFile));
    } else {
        QString name = settings.printer.empty() ? QPrinterInfo::defaultPrinterName()
                                                : QString::fromStdString(settings.printer);
        if (name.isEmpty()) return false;
        printer.setPrinterName(name);
    }
    if (!printer.isValid()) return false;
    printer.setDocName(QString::fromUtf8(title.data(), qsizetype(title.size())));
    const QImage& image = picture.Image();
    if (image.width() > image.height()) printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    QRect page = painter.viewport();
    QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(page.topLeft(), size), image);
    return painter.end();
}

} // namespace kzhook

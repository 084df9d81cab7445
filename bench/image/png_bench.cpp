// Encodes a desktop-like 1920 x 1080 picture as PNG with Qt's writer at its
// default and fastest settings and with our writer, and loads a BMP of it;
// prints median times and sizes.
//   png_bench [picture file, for example a screenshot] [runs]
#include "image/picture.h"
#include "image/workspace.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

// A fixed seed of 42 makes every run draw the same gradient, twelve windows of text and coloured
// squares, and a dark strip along the bottom.
QImage DesktopLike() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, 1920, 1080);
    wallpaper.setColorAt(0, QColor(30, 60, 120));
    wallpaper.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(image.rect(), wallpaper);
    std::mt19937 random(42);
    for (int w = 0; w < 12; ++w) {
        // Frames start within 0..1399 by 0..699 and measure 300..799 by 200..499 px, so some run
        // past the image edge, where the painter clips them.
        QRect frame(int(random() % 1400), int(random() % 700), 300 + int(random() % 500), 200 + int(random() % 300));
        painter.fillRect(frame, QColor(240, 240, 240));
        painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 24)), QColor(int(random() % 200), 90, 160));
        painter.setPen(Qt::black);
        // One text line every 16 px below the title bar; a frame 300 high gets 300 / 16 - 2 = 16
        // lines.
        for (int line = 0; line < frame.height() / 16 - 2; ++line)
            painter.drawText(
                frame.left() + 8, frame.top() + 44 + line * 16,
                QString("Line %1 of window %2: the quick brown fox jumps over the lazy dog").arg(line).arg(w));
        for (int i = 0; i < 20; ++i)
            painter.fillRect(QRect(frame.left() + int(random() % uint32_t(frame.width())),
                                   frame.top() + 30 + int(random() % uint32_t(frame.height() - 30)), 12, 12),
                             QColor(int(random() % 256), int(random() % 256), int(random() % 256)));
    }
    painter.fillRect(QRect(0, 1050, 1920, 30), QColor(20, 20, 20));
    return image;
}

// Each run of work is timed alone with no warm-up; for an even count the upper of the two middle
// samples is returned.
double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Encodes into memory so the disk stays out of the timing, and returns the byte count; a quality
// of -1 leaves Qt's default level.
size_t QtPng(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    writer.write(image);
    return size_t(bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets Qt start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage image =
        argc > 1 ? QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32) : DesktopLike();
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

    size_t qtDefaultSize = 0, qtFastSize = 0, ourSize = 0;
    // Each run overwrites the size, so the last run's size is printed.
    double qtDefault = MedianMs(runs, [&] { qtDefaultSize = QtPng(image, -1); });
    double qtFast = MedianMs(runs, [&] { qtFastSize = QtPng(image, 80); });
    // The workspace is reused across runs, and the encoded bytes are read from workspace.output
    // after each Encode.
    glasspane::image::Workspace workspace;
    glasspane::image::Picture picture;
    picture.SetImage(image);
    double ours = MedianMs(runs, [&] {
        picture.Encode(glasspane::image::kPng, workspace);
        ourSize = workspace.output.size();
    });

    // The BMP sits in /dev/shm so the load reads from memory, and it is removed before printing.
    const char* bmp = "/dev/shm/glasspane-png-bench.bmp";
    image.save(bmp, "bmp");
    double load = MedianMs(runs, [&] {
        glasspane::image::Picture p;
        p.Load(bmp, glasspane::image::kBmp);
    });
    std::remove(bmp);

    std::printf("PNG encoding of a %d x %d %s (median of %d)\n", image.width(), image.height(),
                argc > 1 ? argv[1] : "desktop-like picture", runs);
    std::printf("  %-28s %8.1f ms %10zu bytes\n", "Qt, default level", qtDefault, qtDefaultSize);
    std::printf("  %-28s %8.1f ms %10zu bytes\n", "Qt, quality 80 (level 1)", qtFast, qtFastSize);
    // The speed-up is Qt's default median over ours, e.g. 120 ms / 15 ms = 8.0.
    std::printf("  %-28s %8.1f ms %10zu bytes  (%.1f x faster than Qt's default)\n", "ours (Paeth, ISA-L + libdeflate)",
                ours, ourSize, qtDefault / ours);
    std::printf("BMP load through the picture library: %.1f ms\n", load);
    return 0;
}

#include "cmlib/resgen/icon_source.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <fstream>
#include <string>

namespace cmlib::resgen {

namespace {

QByteArray Render(const std::function<void(QPainter&)>& draw, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / kDesignSize, size / kDesignSize);
        draw(painter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    return bool(file);
}

} // namespace

int WriteIconSource(int argc, char** argv, std::span<const IconDrawing> icons, const char* tableName,
                    std::span<const int> sizes) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.inc [PNG_FOLDER]\n", argv[0]);
        return 2;
    }
    const std::string pngFolder = argc == 3 ? std::string(argv[2]) + "/" : std::string();
    static const int kDefaultSizes[] = {16, 32, 48};
    if (sizes.empty()) sizes = kDefaultSizes;

    std::string out = "// Generated at build time; do not edit.\n";
    std::string table = std::string("constexpr cmlib::res::Image ") + tableName + "[] = {\n";
    for (const IconDrawing& icon : icons) {
        for (int size : sizes) {
            QByteArray png = Render(icon.draw, size);
            if (png.isEmpty()) {
                std::fprintf(stderr, "%s: PNG encoding failed\n", argv[0]);
                return 1;
            }
            if (!pngFolder.empty() &&
                !WriteFile(pngFolder + std::to_string(icon.id) + "-" + std::to_string(size) + ".png",
                           std::string(png.constData(), size_t(png.size())))) {
                std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], pngFolder.c_str());
                return 1;
            }
            std::string name = std::string(tableName) + "_" + std::to_string(icon.id) + "_" + std::to_string(size);
            out += "constexpr unsigned char " + name + "[] = {";
            for (qsizetype i = 0; i < png.size(); ++i) {
                if (i % 16 == 0) out += "\n   ";
                out += " " + std::to_string(static_cast<unsigned char>(png[i])) + ",";
            }
            out += "\n};\n";
            table += "    {" + std::to_string(icon.id) + ", " + std::to_string(size) + ", " + name + "},\n";
        }
    }
    out += table + "};\n";
    if (!WriteFile(argv[1], out)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

} // namespace cmlib::resgen

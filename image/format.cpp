/*
 * Holds a table of facts per format, indexed by the format number. FactsOf maps any number outside
 * the table to row 0, so every lookup returns text. The name, media type, Qt reader and
 * writability queries all read one row. The row order must follow the Format enum values, because
 * the index is the number.
 */
#include "image/format.h"

#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>

namespace glasspane::image {

namespace {

// Each row is a name for messages, a media type, a Qt reader name, and the reason the format is
// not written, if any.
struct FormatFacts {
    const char* name;
    const char* mediaType;
    const char* qtReader;    // Qt's name of the format when Qt reads it, else null
    const char* notWritable; // why it isn't written, null when it is
};

// Row n describes format n: kPsd = 20 is the 21st row.
const FormatFacts kFormats[] = {
    {"unknown", "application/octet-stream", nullptr, "no format has this number"},
    {"BMP", "image/bmp", "bmp", nullptr},
    {"GIF", "image/gif", "gif", nullptr},
    {"JPEG", "image/jpeg", "jpeg", nullptr},
    {"PNG", "image/png", "png", nullptr},
    {"ICO", "image/vnd.microsoft.icon", "ico", nullptr},
    {"TIFF", "image/tiff", "tiff", nullptr},
    {"TGA", "image/x-tga", "tga", nullptr},
    {"PCX", "image/vnd.zbrush.pcx", nullptr, nullptr},
    {"WBMP", "image/vnd.wap.wbmp", "wbmp", nullptr},
    {"WMF", "image/wmf", nullptr, "a Windows metafile holds drawing commands and no encoder for it is available here"},
    {"JP2", "image/jp2", nullptr, nullptr},
    {"JPC", "image/x-jp2-codestream", nullptr, nullptr},
    {"PGX", "image/x-pgx", nullptr, nullptr},
    {"PNM", "image/x-portable-anymap", "ppm", nullptr},
    {"RAS", "image/x-sun-raster", nullptr, nullptr},
    {"JBIG", "image/jbig", nullptr, nullptr},
    {"MNG", "video/x-mng", "mng", nullptr},
    {"SKA", "application/octet-stream", nullptr, "no encoder for SKA pictures is available here"},
    {"RAW", "application/octet-stream", nullptr, "camera raw pictures can only be read, never written"},
    {"PSD", "image/vnd.adobe.photoshop", nullptr, nullptr},
};

const FormatFacts& FactsOf(int format) {
    const int count = int(sizeof kFormats / sizeof *kFormats);
    // 0, negative numbers and 21 or more all get the "unknown" row.
    return format > 0 && format < count ? kFormats[format] : kFormats[0];
}

} // namespace

const char* MediaType(int format) { return FactsOf(format).mediaType; }

const char* FormatName(int format) { return FactsOf(format).name; }

// A format is writable exactly when its row gives no reason against it.
bool CanSave(int format) { return WhyNotWritable(format) == nullptr; }

const char* WhyNotWritable(int format) { return FactsOf(format).notWritable; }

bool CanLoad(int format) {
    const char* name = FactsOf(format).qtReader;
    // Loading needs both a reader name in the table and that format among Qt's plugins at run
    // time. PCX has no name, so it is never loadable.
    return name && QImageReader::supportedImageFormats().contains(QByteArray(name));
}

// The returned lists are discarded; the calls are made for the plugin loading they cause in this
// thread.
void PrepareCodecs() {
    QImageReader::supportedImageFormats();
    QImageWriter::supportedImageFormats();
}

std::string NotWrittenReason(int format, int width, int height) {
    char text[256];
    // snprintf cuts longer text to fit the 256-byte array, terminator included.
    if (const char* why = WhyNotWritable(format))
        std::snprintf(text, sizeof text, "format %d (%s) can't be written: %s", format, FormatName(format), why);
    else
        std::snprintf(text, sizeof text, "format %d (%s) can't be written: its encoder refused a %d x %d picture",
                      format, FormatName(format), width, height);
    return text;
}

const char* QtReaderName(int format) { return FactsOf(format).qtReader; }

} // namespace glasspane::image

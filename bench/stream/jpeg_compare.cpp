#include "bench/stream/jpeg_compare.h"

#include <turbojpeg.h>

#include <cmath>

namespace stream_bench {

std::vector<uint8_t> RgbOf(const QImage& image) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(image.width()) * size_t(image.height()) * 3);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            rgb.insert(rgb.end(), {uint8_t(qRed(row[x])), uint8_t(qGreen(row[x])), uint8_t(qBlue(row[x]))});
    }
    return rgb;
}

double JpegPsnr(const std::string& jpeg, const std::vector<uint8_t>& truth, int width, int height) {
    tjhandle handle = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    const bool decoded = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                                       rgb.data(), width, width * 3, height, TJPF_RGB, 0) == 0;
    tjDestroy(handle);
    if (!decoded || truth.size() != rgb.size()) return NAN;
    double squares = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        squares += double(int(rgb[i]) - int(truth[i])) * (int(rgb[i]) - int(truth[i]));
    return 10 * std::log10(255.0 * 255.0 / (squares / double(rgb.size())));
}

std::vector<std::string> FfmpegMjpegFromRaw(const std::string& raw, int qscale, int frames, const std::string& output) {
    return {"ffmpeg",
            "-nostdin",
            "-loglevel",
            "error",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "bgr0",
            "-video_size",
            "1920x1080",
            "-stream_loop",
            "-1",
            "-i",
            raw,
            "-frames:v",
            std::to_string(frames),
            "-pix_fmt",
            "yuvj420p",
            "-c:v",
            "mjpeg",
            "-qmin",
            "1",
            "-q:v",
            std::to_string(qscale),
            "-f",
            output == "-" ? "null" : "mjpeg",
            output};
}

} // namespace stream_bench

#pragma once
// What the stream's benchmarks share: the PSNR of a JPEG against the pixels
// it was made from, and ffmpeg's MJPEG encoder on raw frames.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace stream_bench {

// The picture as 8-bit R, G, B.
std::vector<uint8_t> RgbOf(const QImage& image);

// Over R, G and B of the decoded JPEG against truth (RgbOf of a picture of
// that size); NAN when it does not decode to that size.
double JpegPsnr(const std::string& jpeg, const std::vector<uint8_t>& truth, int width, int height);

// ffmpeg's command encoding `frames` frames of the raw 1920 x 1080 B, G, R, X
// frame in `raw`, over and over, at that q:v (1 allowed) as 4:2:0 MJPEG to
// `output` ("-": nowhere).
std::vector<std::string> FfmpegMjpegFromRaw(const std::string& raw, int qscale, int frames, const std::string& output);

} // namespace stream_bench

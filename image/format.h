#pragma once
#include <string>

namespace glasspane::image {

// Format numbers as the programs' settings and requests use them.
enum Format : int {
    kBmp = 1,
    kGif = 2,
    kJpeg = 3,
    kPng = 4,
    kIco = 5,
    kTiff = 6,
    kTga = 7,
    kPcx = 8,
    kWbmp = 9,
    kWmf = 10,
    kJp2 = 11,
    kJpc = 12,
    kPgx = 13,
    kPnm = 14,
    kRas = 15,
    kJbig = 16,
    kMng = 17,
    kSka = 18,
    kRaw = 19,
    kPsd = 20,
};

// The media type of pictures in this format ("image/png"); for a number that
// names no format, "application/octet-stream".
const char* MediaType(int format);

// A short name for messages ("PNG"); "unknown" for a number that names none.
const char* FormatName(int format);

// Whether pictures can be written in / read from this format here.
bool CanSave(int format);
bool CanLoad(int format);

// Qt's name of the format for reading it, nullptr when Qt can't.
const char* QtReaderName(int format);

// Loads Qt's format plugins in the calling thread. They belong to the thread
// that first asks for them: a worker that does so leaves them behind with its
// thread data gone, and the process crashes at exit.
void PrepareCodecs();

// Why this format can't be written here, for a log line; nullptr when it can.
const char* WhyNotWritable(int format);

// Why a width x height picture was not written in this format, for a log
// line: "format 10 (WMF) can't be written: <why>"; for a writable format, that
// its encoder refused a picture of that size.
std::string NotWrittenReason(int format, int width, int height);

} // namespace glasspane::image

#pragma once
#include <cstdint>

namespace cmlib {

// What a flood of lines may cost: identical lines beyond a few per interval
// are only counted, and the file is rotated at a size cap. All numbers, so
// that each is one 32-bit registry value.
struct log_limits {
    // 0 writes every line.
    uint32_t repeatIntervalSeconds = 60;
    // Identical lines written per interval before the rest are counted.
    uint32_t repeatLinesWritten = 3;
    uint32_t fileCapKiB = 10 * 1024;
    // Older files kept beside the log as "<name>.1" (the newest) and up.
    uint32_t keptFiles = 3;
};

} // namespace cmlib

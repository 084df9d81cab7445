#pragma once
#include <cstddef>
#include <ctime>

namespace kzsvc {

struct CaptureSettings;

// Removes the hidden temporary pictures that an earlier run left in the
// settings' folder when it ended while writing (killed, or the power went):
// only regular files of this user, named as a picture of these settings is
// while it is written, and last written before `startedAt`, so that neither
// another user's nor another program's files, nor a picture being written
// now, are touched. Gives how many it removed.
size_t RemoveLeftoverPictures(const CaptureSettings& settings, time_t startedAt);

} // namespace kzsvc

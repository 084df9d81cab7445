#pragma once
#include "kzhook/snapshot.h"

#include <string>
#include <string_view>

namespace kzhook {

// A part of one output in that output's pixels; empty: all of it.
struct OutputArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Whole() const { return width <= 0 || height <= 0; }
};

// Captures the output of that name (all of it, or the area, cut to the
// output) and sends it where the route says, as TakeSnapshot does.
bool TakeOutputSnapshot(const std::string& output, const OutputArea& area, Route route, std::string_view label);

} // namespace kzhook

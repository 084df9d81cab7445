#pragma once
#include <functional>
#include <span>

class QPainter;

// Build-time drawing of icon resources: each program lists its drawings, and
// this writes them as PNG byte arrays in C++ source for its resource table.
namespace cmlib::resgen {

// Drawings use a 48 x 48 design space; they are scaled to every size.
inline constexpr double kDesignSize = 48.0;

struct IconDrawing {
    int id;
    std::function<void(QPainter&)> draw;
};

// Writes `constexpr cmlib::res::Image <tableName>[]` with one entry per icon
// and size (16, 32 and 48 pixels unless given) to the file named by argv[1],
// and, when argv[2] names a folder, each image as <id>-<size>.png in it (for
// the desktop's icon theme). Returns the program's exit code.
int WriteIconSource(int argc, char** argv, std::span<const IconDrawing> icons, const char* tableName,
                    std::span<const int> sizes = {});

} // namespace cmlib::resgen

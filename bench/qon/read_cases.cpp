#include "read_cases.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

std::string load_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string block(std::filesystem::file_size(path), '\0');
    if (!in.read(block.data(), static_cast<std::streamsize>(block.size())))
        throw std::runtime_error("cannot read " + path);
    return block;
}

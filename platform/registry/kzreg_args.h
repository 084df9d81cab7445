#pragma once
#include <optional>
#include <string>
#include <vector>

// The command line of kzreg, in the style of reg.exe: an operation, its
// positional arguments and /switches (also written -switch, any case).
namespace kzreg {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

enum class Operation { Query, Add, Delete, Export, Import };

struct Arguments {
    Operation operation = Operation::Query;
    std::vector<std::string> positional;  // KEY, or KEY FILE, or FILE
    std::optional<std::string> valueName; // /v NAME, or "" for /ve
    bool allValues = false;               // /va
    std::optional<std::string> type;      // /t
    std::optional<std::string> data;      // /d
    std::optional<std::string> separator; // /s SEP of add
    bool recursive = false;               // /s of query
    bool force = false;                   // /f
    bool overwrite = false;               // /y
};

struct ParsedCommandLine {
    std::optional<Arguments> arguments; // nullopt: help asked for, or error
    std::string error;                  // empty when help was asked for
};

ParsedCommandLine ParseArguments(const std::vector<std::string>& args);
const char* UsageText();

} // namespace kzreg

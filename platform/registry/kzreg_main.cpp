/*
 * Entry point: parses the arguments after the program name and prints usage with status 0 for
 * help, or the error and usage with status 2; otherwise it runs the command.
 */
#include "platform/registry/kzreg_args.h"
#include "platform/registry/kzreg_commands.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = kzreg::ParseArguments(args);
    if (!parsed.arguments) {
        if (parsed.error.empty()) {
            std::cout << kzreg::UsageText();
            return kzreg::kExitOk;
        }
        std::cerr << "kzreg: error: " << parsed.error << "\n" << kzreg::UsageText();
        return kzreg::kExitUsage;
    }
    return kzreg::Run(*parsed.arguments);
}

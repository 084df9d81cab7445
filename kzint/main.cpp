// kzint: the desktop integration program (tray instance, settings, manual
// capture and stop request, chosen by the command line).
#include "kzint/app/command_line.h"
#include "kzint/app/module.h"
#include "kzint/app/roles.h"

#include <clocale>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    kzint::CKZIntModule module;
    // The shell has already cut the command line into arguments.
    std::vector<std::string> args(argv, argv + argc);
    return kzint::RunCommand(module, kzint::ParseCommand(args));
}

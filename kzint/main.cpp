// kzint: the desktop integration program. This small part loads no GUI
// library, so that a capture action bound to a key hands its action over
// (or writes its file) at once; every role with a window runs in the Qt
// part, loaded only for them.
#include "kzint/app/command_line.h"
#include "kzint/handover/capture_command.h"
#include "kzint/handover/toolkit_part.h"

#include <clocale>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // The shell has already cut the command line into arguments.
    const kzint::Command command = kzint::ParseCommand(std::vector<std::string>(argv, argv + argc));
    if (command.role == kzint::Role::Nothing) return 0;
    if (command.role == kzint::Role::Capture)
        if (auto exitCode = kzint::RunCaptureWithoutToolkit(command.action)) return *exitCode;
    return kzint::RunToolkitPart(argc, argv);
}

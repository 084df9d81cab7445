// The Qt part of kzint, loaded by the program for every role with a window.
#include "kzint/app/command_line.h"
#include "kzint/app/module.h"
#include "kzint/app/roles.h"

#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int kzint_gui_main(int argc, char** argv) {
    kzint::CKZIntModule module;
    return kzint::RunCommand(module, kzint::ParseCommand(std::vector<std::string>(argv, argv + argc)));
}

#pragma once
#include "cmlib/env/module_environment.h"

#include <string>
#include <vector>

namespace kzint {

// Starts the integration program from the bin folder of the environment
// (created when missing) with the given arguments, and does not wait for it;
// a failure to start is not reported. The arguments go to the program as
// they are, so a bin folder with blanks or shell characters changes nothing.
void StartKzint(const cmlib::CModuleEnvironment& environment, const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnvironment = {});

// The program file StartKzint runs.
std::string KzintPath(const cmlib::CModuleEnvironment& environment);

} // namespace kzint

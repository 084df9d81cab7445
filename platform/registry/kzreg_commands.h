#pragma once
#include "platform/registry/kzreg_args.h"

namespace kzreg {

// Runs one parsed command; returns the exit status. Results go to stdout,
// errors to stderr, questions (without /f) to stderr with answers from stdin.
int Run(const Arguments& arguments);

} // namespace kzreg

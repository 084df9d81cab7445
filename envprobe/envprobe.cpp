/*
 * Exports the C entry points declared in envprobe.h: each component check forwards to
 * envprobe::Check with its registry location and dialog id, and getWinPlatform reports neither
 * family.
 */
#include "envprobe/envprobe.h"
#include "envprobe/component_check.h"

#define ENVPROBE_EXPORT extern "C" __attribute__((visibility("default")))

ENVPROBE_EXPORT int getWinPlatform(void) {
    // Neither platform family of that system: this is Linux.
    return 0;
}

ENVPROBE_EXPORT bool checkIE(const char* requiredVersion, bool showDialog) {
    return envprobe::Check(envprobe::kInternetExplorer, requiredVersion, showDialog);
}

ENVPROBE_EXPORT bool checkMDAC(const char* requiredVersion, bool showDialog) {
    return envprobe::Check(envprobe::kDataAccess, requiredVersion, showDialog);
}

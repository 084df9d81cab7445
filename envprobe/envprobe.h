#pragma once
// Environment checks for a set-up program: the platform family and whether two
// required system components are installed in at least a given version.

#ifdef __cplusplus
extern "C" {
#endif

// 1: the Windows 95/98/Me family, 2: the Windows NT family, 0: anything else
// (every Linux system).
int getWinPlatform(void);

// True when the component's installed version is at least requiredVersion
// (both read as leading decimal numbers: "6.0.2900.2180" is 6.0). Otherwise
// false, after a modal dialog pointing to the download page when showDialog.
bool checkIE(const char* requiredVersion, bool showDialog);
bool checkMDAC(const char* requiredVersion, bool showDialog);

#ifdef __cplusplus
}
#endif

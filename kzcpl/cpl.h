/* The control panel applet protocol: the entry point a control panel host
 * calls, its messages and the records the applet fills. */
#ifndef KZCPL_CPL_H
#define KZCPL_CPL_H

#include <stdint.h>

#if defined(KZCPL_BUILDING)
#define KZCPL_API __attribute__((visibility("default")))
#else
#define KZCPL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CPL_INIT = 1,
    CPL_GETCOUNT = 2,
    CPL_INQUIRE = 3,
    CPL_SELECT = 4,
    CPL_DBLCLK = 5,
    CPL_STOP = 6,
    CPL_EXIT = 7,
    CPL_NEWINQUIRE = 8,
};

/* Answer to CPL_INQUIRE: resource ids. */
typedef struct CPLINFO {
    int32_t idIcon;
    int32_t idName;
    int32_t idInfo;
    intptr_t lData;
} CPLINFO;

/* What an applet writes into NEWCPLINFO.dwSize: the size the protocol fixes
 * for the record (its 32-bit layout), whatever the layout of this build. */
enum { NEWCPLINFO_PROTOCOL_SIZE = 244 };

/* Answer to CPL_NEWINQUIRE. hIcon points to the applet icon's PNG image
 * (a cmlib::res::Image of the library, valid while it is loaded). */
typedef struct NEWCPLINFO {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHelpContext;
    intptr_t lData;
    const void* hIcon;
    char szName[32];
    char szInfo[64];
    char szHelpFile[128];
} NEWCPLINFO;

/* Window handles are X window ids. */
typedef uint32_t cpl_window;

KZCPL_API intptr_t CPlApplet(cpl_window window, uint32_t message, intptr_t param1, intptr_t param2);
/* 0 on success, E_POINTER (0x80004003) without a module, E_FAIL (0x80004005) otherwise. */
KZCPL_API int32_t DllRegisterServer(void);
KZCPL_API int32_t DllUnregisterServer(void);

#ifdef __cplusplus
}
#endif

#endif

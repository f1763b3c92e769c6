// SPDX-License-Identifier: MIT
/* susie_plugin.h - the 00IN image plug-in interface of Windows viewers, as
 * this plug-in exports it and as a host calls it.  C or C++.  In the 32-bit
 * plug-in (.spi) the long fields and handles-or-pointers are 32 bits, in
 * the 64-bit one (.sph) pointer-sized. */
#ifndef SUSIE_PLUGIN_H
#define SUSIE_PLUGIN_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct PictureInfo {
    LONG_PTR left, top;         /* the picture's position */
    LONG_PTR width, height;     /* its size in pixels */
    WORD x_density, y_density;  /* the shown aspect of a pixel */
    short colorDepth;           /* bits a pixel of the bitmap */
    HLOCAL hInfo;               /* the picture's texts, or null */
} PictureInfo;
#pragma pack(pop)

/* Called as rows are done; a non-zero answer stops the decoding. */
typedef int(CALLBACK *SusieProgress)(int nNum, int nDenom, LONG_PTR lData);

/* Results. */
enum {
    SUSIE_DONE = 0,
    SUSIE_NOT_IMPLEMENTED = -1,
    SUSIE_STOPPED = 1,
    SUSIE_NOT_SUPPORTED = 2,
    SUSIE_DAMAGED = 3,
    SUSIE_NO_MEMORY = 4,
    SUSIE_READ_ERROR = 6
};

/* flag & SUSIE_INPUT_MASK: where the picture is. */
enum {
    SUSIE_INPUT_MASK = 7,
    SUSIE_INPUT_FILE = 0,       /* buf a file name, len the picture's offset */
    SUSIE_INPUT_MEMORY = 1      /* buf the file, len its size */
};

typedef int(WINAPI *GetPluginInfoFn)(int infono, LPSTR buf, int buflen);
typedef int(WINAPI *IsSupportedFn)(LPCSTR filename, DWORD_PTR dw);
typedef int(WINAPI *GetPictureInfoFn)(LPCSTR buf, LONG_PTR len, unsigned int flag,
                                      PictureInfo *info);
typedef int(WINAPI *GetPictureFn)(LPCSTR buf, LONG_PTR len, unsigned int flag, HANDLE *hBInfo,
                                  HANDLE *hBm, SusieProgress progress, LONG_PTR lData);
typedef int(WINAPI *GetPreviewFn)(LPCSTR buf, LONG_PTR len, unsigned int flag, HANDLE *hBInfo,
                                  HANDLE *hBm, SusieProgress progress, LONG_PTR lData);

#ifdef __cplusplus
}
#endif

#endif

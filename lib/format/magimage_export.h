// SPDX-License-Identifier: MIT
// magimage_export.h - MAGIMAGE_API marks the calls of the public headers: the
// shared library is built with hidden visibility and exports only these.
// A build may define MAGIMAGE_API itself (empty, say) before the headers.
#ifndef MAGIMAGE_EXPORT_H
#define MAGIMAGE_EXPORT_H

#ifndef MAGIMAGE_API
#define MAGIMAGE_API __attribute__((visibility("default")))
#endif

#endif

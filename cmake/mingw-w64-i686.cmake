# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# variant, g++-mingw-w64-i686-posix): the x86_64 toolchain's settings for
# the i686 compilers.  Only the 32-bit image plug-in and its host check are
# wanted of it (scripts/test-windows):
#
#   cmake -S . -B build/windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DBUILD_TESTING=OFF
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLET i686-w64-mingw32)
set(MINGW_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

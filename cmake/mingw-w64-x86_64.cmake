# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64, the POSIX-threads
# variant (g++-mingw-w64-x86-64-posix, for std::thread).  The run-time
# libraries are linked statically, so that each .exe runs alone; the tests
# run under Wine when it is there.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
# cmake/mingw-w64-i686.cmake sets these for 32-bit Windows first.
if(NOT MINGW_TRIPLET)
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(MINGW_TRIPLET x86_64-w64-mingw32)
    set(MINGW_WINE_NAMES wine64 wine)
endif()
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GCC for 64-bit Windows does not realign the stack for the 32- and 64-byte
# vectors of the AVX2 and AVX-512 loops that it keeps there (the Windows
# ABI aligns it to 16 bytes only), so its aligned moves of them can fault
# wherever the stack is not aligned further by chance.  The assembler writes every aligned vector move as an unaligned
# one, as fast on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Test programs (and GoogleTest's discovery of their tests) run under Wine.
find_program(WINE_PROGRAM NAMES ${MINGW_WINE_NAMES})
if(WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()

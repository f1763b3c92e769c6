#!/usr/bin/env bash
# The installed library as another program sees it.  A build of the library
# alone, without the sanitizers (the run-time library of a sanitized build
# would have to be loaded first into every program using it), is installed
# to a scratch prefix; then:
#   - the static and the shared library (libmagimage.so.2), the headers, the
#     CMake package and magimage.pc stand where they belong;
#   - every installed header compiles on its own, with nothing but the
#     installed headers on the include path;
#   - the shared library exports exactly the calls the headers mark
#     MAGIMAGE_API (besides instances of the C++ library's templates);
#   - examples/mag2ppm.cpp builds against the package both ways,
#     find_package(magimage) and pkg-config, and makes the PPM bytes that
#     check_mag2ppm.sh expects.
#
# usage: installed_library.sh SOURCE_DIR CXX GENERATOR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
source_dir=$1
cxx=$2
generator=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/installed-library-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
quietly() { # command...: its output only when it fails
    local said
    said=$("$@" 2>&1) || fail "$* failed: $said"
}
prefix=$scratch/prefix

quietly cmake -S "$source_dir" -B "$scratch/build" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORALEN_SANITIZE=OFF -DQUORALEN_FUZZ=OFF -DBUILD_TESTING=OFF \
    -DQUORALEN_PNG_TOOLS=OFF -DQUORALEN_GIF_TOOL=OFF
quietly cmake --build "$scratch/build"
quietly cmake --install "$scratch/build" --prefix "$prefix"

lib=$prefix/lib
for file in lib/libmagimage.a lib/libmagimage.so.2 lib/libmagimage.so \
            include/magimage/magimage.h lib/cmake/magimage/magimage-config.cmake \
            lib/pkgconfig/magimage.pc; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ "$(readlink "$lib/libmagimage.so")" = libmagimage.so.2 ] ||
    fail "libmagimage.so does not name libmagimage.so.2"
soname=$(readelf -d "$lib/libmagimage.so.2" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libmagimage.so.2 ] || fail "the shared library's soname is \"$soname\""

headers=$prefix/include/magimage
for header in "$headers"/*.h; do
    echo "#include <$(basename "$header")>" |
        "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I "$headers" -x c++ - ||
        fail "$(basename "$header") does not compile on its own"
done

# Exported: the names declared MAGIMAGE_API, nothing else of the library's.
declared=$(sed -n 's/^MAGIMAGE_API [^(]*[ *]\([a-z_0-9]*\)(.*/\1/p' "$headers"/*.h | sort -u)
exported=$(nm -D --defined-only -C "$lib/libmagimage.so.2" | sed 's/^[0-9a-f]* [A-Za-z] //' |
           grep -v -E '^(std::|__gnu_cxx::|operator |typeinfo |vtable |VTT |guard variable )' |
           sed 's/(.*//' | sort -u)
[ "$declared" = "$exported" ] ||
    fail "exported and declared calls differ: $(diff <(echo "$declared") <(echo "$exported") || true)"

# The example, built against the installed package with CMake ...
quietly cmake -S "$source_dir/examples" -B "$scratch/cmake-example" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix"
quietly cmake --build "$scratch/cmake-example"
dynamic=$(readelf -d "$scratch/cmake-example/mag2ppm")
grep -q 'NEEDED.*\[libmagimage\.so\.2\]' <<< "$dynamic" ||
    fail "the CMake-built example does not load libmagimage.so.2"
bash "$source_dir/examples/tests/check_mag2ppm.sh" "$scratch/cmake-example/mag2ppm"

# ... and with pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs magimage) || fail "pkg-config does not find magimage"
# shellcheck disable=SC2086
quietly "$cxx" -std=c++20 -Wall -Wextra -o "$scratch/mag2ppm" "$source_dir/examples/mag2ppm.cpp" $flags
LD_LIBRARY_PATH=$lib bash "$source_dir/examples/tests/check_mag2ppm.sh" "$scratch/mag2ppm"
echo "installed: the library, its headers, the CMake package and magimage.pc"

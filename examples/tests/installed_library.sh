#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed library as another program sees it.  A build of the library
# alone, without the sanitizers (the run-time library of a sanitized build
# would have to be loaded first into every program using it), is installed
# to a scratch prefix; then:
#   - the static and the shared library (libmagimage.so.3), the C header
#     <magimage/magimage.h> (the one header installed), the CMake package and
#     magimage.pc (version 3.1.0) stand where they belong, and nothing of
#     the programs' own libraries (host layer, raw-file calls, tools' code);
#   - the header compiles on its own as C99 and as C++, pedantic, warnings
#     as errors, with nothing but the installed headers on the include path;
#   - the shared library exports exactly the calls the header marks MAG_API,
#     all named mag_*: no C++ name, no instance of the C++ library's templates;
#   - the examples (examples/) build against the package both ways,
#     find_package(magimage) and pkg-config, as C99 with warnings as errors:
#     mag2ppm makes the PPM bytes that check_mag2ppm.sh expects, and, given
#     the picture tools of the tool set's build, c_interface_check passes
#     over check_c_interface.sh's pictures.
#
# usage: installed_library.sh SOURCE_DIR CXX CC GENERATOR
#                             [DEMOPICTURES PNG2MAG MAG2PNG]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
source_dir=$1
cxx=$2
cc=$3
generator=$4
shift 4
picture_tools=("$@")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/installed-library-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
quietly() { # command...: its output only when it fails
    local said
    said=$("$@" 2>&1) || fail "$* failed: $said"
}
prefix=$scratch/prefix
strict_c=(-std=c99 -Wall -Wextra -pedantic -Werror)

quietly cmake -S "$source_dir" -B "$scratch/build" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORALEN_SANITIZE=OFF -DQUORALEN_FUZZ=OFF -DBUILD_TESTING=OFF \
    -DQUORALEN_PNG_TOOLS=OFF -DQUORALEN_GIF_TOOL=OFF
quietly cmake --build "$scratch/build"
quietly cmake --install "$scratch/build" --prefix "$prefix"

lib=$prefix/lib
for file in lib/libmagimage.a lib/libmagimage.so.3 lib/libmagimage.so \
            include/magimage/magimage.h lib/cmake/magimage/magimage-config.cmake \
            lib/pkgconfig/magimage.pc; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
for file in librawfiles.a libhost_layer.a libtool_support.a libprogram_steps.a; do
    [ ! -e "$lib/$file" ] || fail "$file is installed"
done
[ "$(readlink "$lib/libmagimage.so")" = libmagimage.so.3 ] ||
    fail "libmagimage.so does not name libmagimage.so.3"
soname=$(readelf -d "$lib/libmagimage.so.3" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libmagimage.so.3 ] || fail "the shared library's soname is \"$soname\""

headers=$prefix/include
[ "$(cd "$headers" && find . -type f | sort)" = "./magimage/magimage.h" ] ||
    fail "headers besides magimage/magimage.h are installed: $(cd "$headers" && find . -type f)"
echo "#include <magimage/magimage.h>" |
    "$cc" "${strict_c[@]}" -fsyntax-only -I "$headers" -x c - ||
    fail "magimage/magimage.h does not compile on its own as C99"
echo "#include <magimage/magimage.h>" |
    "$cxx" -std=c++11 -Wall -Wextra -pedantic -Werror -fsyntax-only -I "$headers" -x c++ - ||
    fail "magimage/magimage.h does not compile on its own as C++"

# Exported: the names declared MAG_API, nothing else of the library's.
declared=$(sed -n 's/^MAG_API [^(]*[ *]\([a-z_0-9]*\)(.*/\1/p' "$headers/magimage/magimage.h" |
           sort -u)
# Every defined name but the version node, without its version.
exported=$(nm -D --defined-only "$lib/libmagimage.so.3" | awk '$2 != "A" { print $3 }' |
           sed 's/@.*//' | sort -u)
[ -n "$declared" ] || fail "no call is declared MAG_API"
if grep -v -E '^mag_[a-z0-9_]*$' <<<"$exported" | grep -q .; then
    fail "exported beside the mag_* C calls: $(grep -v -E '^mag_[a-z0-9_]*$' <<<"$exported" | head -n 5)"
fi
[ "$declared" = "$exported" ] ||
    fail "exported and declared calls differ: $(diff <(echo "$declared") <(echo "$exported") || true)"
[ "$(pkg-config --modversion "$lib/pkgconfig/magimage.pc")" = 3.1.0 ] ||
    fail "magimage.pc does not say version 3.1.0"

check_examples() { # DIR: mag2ppm there, and c_interface_check where built
    local dir=$1
    local dynamic
    dynamic=$(readelf -d "$dir/mag2ppm")
    grep -q 'NEEDED.*\[libmagimage\.so\.3\]' <<< "$dynamic" ||
        fail "$dir/mag2ppm does not load libmagimage.so.3"
    LD_LIBRARY_PATH=$lib bash "$source_dir/examples/tests/check_mag2ppm.sh" "$dir/mag2ppm"
    if [ ${#picture_tools[@]} -gt 0 ]; then
        [ -x "$dir/c_interface_check" ] || fail "$dir/c_interface_check was not built"
        LD_LIBRARY_PATH=$lib bash "$source_dir/examples/tests/check_c_interface.sh" \
            "$dir/c_interface_check" "${picture_tools[@]}"
    fi
}

# The examples, built against the installed package with CMake ...
quietly cmake -S "$source_dir/examples" -B "$scratch/cmake-example" -G "$generator" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix"
quietly cmake --build "$scratch/cmake-example"
check_examples "$scratch/cmake-example"

# ... and with pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs magimage) || fail "pkg-config does not find magimage"
mkdir "$scratch/pkg-config-example"
# shellcheck disable=SC2086
quietly "$cc" "${strict_c[@]}" -o "$scratch/pkg-config-example/mag2ppm" \
    "$source_dir/examples/mag2ppm.c" $flags
if [ ${#picture_tools[@]} -gt 0 ]; then
    png_flags=$(pkg-config --cflags --libs libpng) || fail "pkg-config does not find libpng"
    # shellcheck disable=SC2086
    quietly "$cc" "${strict_c[@]}" -o "$scratch/pkg-config-example/c_interface_check" \
        "$source_dir/examples/tests/c_interface_check.c" $flags $png_flags
fi
check_examples "$scratch/pkg-config-example"
echo "installed: the library, its C header, the CMake package and magimage.pc"

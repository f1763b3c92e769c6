#!/usr/bin/env bash
# The installed library as another program sees it.  A build of the library
# alone, without the sanitizers (the run-time library of a sanitized build
# would have to be loaded first into every program using it), is installed
# to a scratch prefix; then:
#   - the static and the shared library (libmagimage.so.3), the headers, the
#     CMake package and magimage.pc stand where they belong, and nothing of
#     the programs' own libraries (host layer, raw-file calls, tools' code);
#   - every installed header compiles on its own, with nothing but the
#     installed headers on the include path;
#   - the shared library exports exactly the C calls that the C headers
#     (those with extern "C") mark MAGIMAGE_API, all named mag_*: no C++
#     name, no instance of the C++ library's templates;
#   - examples/mag2ppm.cpp builds against the static library both ways,
#     find_package(magimage) and pkg-config, and makes the PPM bytes that
#     check_mag2ppm.sh expects.
#
# usage: installed_library.sh SOURCE_DIR CXX GENERATOR
set -euo pipefail
source_dir=$1
cxx=$2
generator=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/installed-library-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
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
for file in lib/libmagimage.a lib/libmagimage.so.3 lib/libmagimage.so \
            include/magimage/mag_codec.h lib/cmake/magimage/magimage-config.cmake \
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

headers=$prefix/include/magimage
for header in "$headers"/*.h; do
    echo "#include <$(basename "$header")>" |
        "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I "$headers" -x c++ - ||
        fail "$(basename "$header") does not compile on its own"
done

# Exported: the C calls declared MAGIMAGE_API, nothing else of the library's
# (the version node aside).
c_headers=$(grep -rl 'extern "C"' "$prefix/include" || true)
declared=""
if [ -n "$c_headers" ]; then
    # shellcheck disable=SC2086
    declared=$(sed -n 's/^MAGIMAGE_API [^(]*[ *]\([a-z_0-9]*\)(.*/\1/p' $c_headers | sort -u)
fi
exported=$(nm -D --defined-only "$lib/libmagimage.so.3" | awk '$2 != "A" { print $3 }' |
           sed 's/@.*//' | sort -u)
if grep -v -E '^mag_[a-z0-9_]*$' <<<"$exported" | grep -q .; then
    fail "exported beside the mag_* C calls: $(grep -v -E '^mag_[a-z0-9_]*$' <<<"$exported" | head)"
fi
[ "$declared" = "$exported" ] ||
    fail "exported and declared calls differ: $(diff <(echo "$declared") <(echo "$exported") || true)"

# The example, built against the installed package with CMake ...
quietly cmake -S "$source_dir/examples" -B "$scratch/cmake-example" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix"
quietly cmake --build "$scratch/cmake-example"
bash "$source_dir/examples/tests/check_mag2ppm.sh" "$scratch/cmake-example/mag2ppm"

# ... and with pkg-config, linked statically.
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$(pkg-config --modversion magimage)" = 3.0.0 ] || fail "magimage.pc is not version 3.0.0"
cflags=$(pkg-config --cflags magimage) || fail "pkg-config does not find magimage"
libs=$(pkg-config --static --libs-only-other --libs-only-l magimage | sed 's/-lmagimage//')
# shellcheck disable=SC2086
quietly "$cxx" -std=c++20 -Wall -Wextra -o "$scratch/mag2ppm" "$source_dir/examples/mag2ppm.cpp" \
    $cflags "$lib/libmagimage.a" $libs
bash "$source_dir/examples/tests/check_mag2ppm.sh" "$scratch/mag2ppm"
echo "installed: the library, its headers, the CMake package and magimage.pc"

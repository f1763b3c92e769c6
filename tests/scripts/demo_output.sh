#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# demo.sh in a scratch copy of the checkout whose build/demo holds the
# programs of this build, with a cmake on PATH that builds nothing and
# notes that it was called:
#   - --help and -h print the usage, unknown options and too many arguments
#     print it on standard error with status 2; none of them builds or
#     touches anything (a file planted in demo-output/ stays);
#   - a run that fails, at once (a transition maskgen refuses) or late (a
#     program missing), leaves demo-output/ as it was and nothing beside it;
#   - a run that completes puts its output in place of demo-output/, whole,
#     says so, and leaves nothing beside it.
#
# usage: demo_output.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
source_dir=$1
build=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/demo-output-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

checkout=$scratch/checkout
mkdir -p "$checkout/scripts" "$checkout/build/demo" "$checkout/demo-output" "$scratch/bin"
cp "$source_dir/demo.sh" "$checkout/"
cp "$source_dir/scripts/ensure-tools" "$source_dir/scripts/script-checks.sh" "$checkout/scripts/"
for part in compositor pngtools maskgen gif; do
    ln -s "$build/$part" "$checkout/build/demo/$part"
done
cat > "$scratch/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >> "$(dirname "$0")/../cmake-calls"
STUB
chmod +x "$scratch/bin/cmake"
planted="an earlier demo's output"
printf '%s' "$planted" > "$checkout/demo-output/planted"

usage='usage: ./demo.sh [TRANSITION [FRAMES]]
Builds the programs in build/demo and composites with quoralen a transition
of FRAMES frames (default 16) from a background picture to a layer picture:
the frames, their masks, a contact sheet and an animated GIF go to
demo-output/.  TRANSITION is one of maskgen'"'"'s (default iris-open; maskgen
--help lists them).  demo-output/ is replaced only by a run that completes.
  -h, --help  print this text and do nothing else'

demo() { # arguments...: sets status, out and err
    status=0
    out=$(cd "$scratch" && PATH=$scratch/bin:$PATH bash checkout/demo.sh "$@" 2> "$scratch/err") ||
        status=$?
    err=$(< "$scratch/err")
}
entries() { (cd "$1" && ls -A | tr '\n' ' '); }
expect_untouched() { # label
    [ "$(entries "$checkout")" = "build demo-output demo.sh scripts " ] ||
        fail "$1: the checkout holds $(entries "$checkout")"
    [ "$(entries "$checkout/demo-output")" = "planted " ] ||
        fail "$1: demo-output holds $(entries "$checkout/demo-output")"
    [ "$(< "$checkout/demo-output/planted")" = "$planted" ] || fail "$1: the planted file changed"
}

for option in --help -h; do
    demo "$option"
    expect_untouched "$option"
    [ "$status" = 0 ] || fail "$option: status $status"
    [ "$out" = "$usage" ] || fail "$option printed: $out"
    [ -z "$err" ] || fail "$option said on standard error: $err"
    echo "$option: the usage, nothing touched"
done
for case in "--frames=4|unknown option --frames=4" "iris-open -n 4|unknown option -n" \
            "iris-open 4 5|too many arguments"; do
    read -r -a arguments <<< "${case%%|*}"
    demo "${arguments[@]}"
    expect_untouched "${case%%|*}"
    [ "$status" = 2 ] || fail "${case%%|*}: status $status"
    [ -z "$out" ] || fail "${case%%|*} printed: $out"
    [ "$err" = "demo.sh: ${case#*|}"$'\n'"$usage" ] || fail "${case%%|*} said: $err"
    echo "${case%%|*}: ${case#*|}, nothing touched"
done
[ ! -e "$scratch/cmake-calls" ] || fail "cmake was called: $(< "$scratch/cmake-calls")"

demo no-such-transition 4
[ "$status" != 0 ] || fail "a transition maskgen refuses: status 0"
expect_untouched "a transition maskgen refuses"
echo "a transition maskgen refuses: status $status, the earlier output kept"

rm "$checkout/build/demo/gif"
mkdir "$checkout/build/demo/gif"
demo wipe-right 3
[ "$status" != 0 ] || fail "without mag2gif: status 0"
expect_untouched "without mag2gif"
echo "without mag2gif: status $status, the earlier output kept"
rmdir "$checkout/build/demo/gif"
ln -s "$build/gif" "$checkout/build/demo/gif"

demo wipe-right 3
[ "$status" = 0 ] || fail "wipe-right 3: status $status: $err"
made="background.mag background.png contact-sheet.png image0.mag image0.png image1.mag image1.png"
made+=" image2.mag image2.png layer.mag layer.png mask-000.png mask-001.png mask-002.png"
made+=" quoralen.log transition.da2 transition.gif "
[ "$(entries "$checkout/demo-output")" = "$made" ] ||
    fail "wipe-right 3: demo-output holds $(entries "$checkout/demo-output")"
[ "$(entries "$checkout")" = "build demo-output demo.sh scripts " ] ||
    fail "wipe-right 3: the checkout holds $(entries "$checkout")"
[ "$(stat -c %a "$checkout/demo-output")" = "$(printf '%o' $((0777 & ~0$(umask))))" ] ||
    fail "wipe-right 3: demo-output has mode $(stat -c %a "$checkout/demo-output")"
summary="A transition \"wipe-right\" of 3 frames, composited by quoralen, is in
$(cd "$checkout" && pwd -P)/demo-output:"
[[ $out == *"$summary"* ]] || fail "wipe-right 3 printed: $out"
echo "wipe-right 3: the new output in place of the earlier one"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install puts the manual pages and the desktop files where man and
# the desktop look for them under the prefix: share/man/man1, man3 and man7,
# share/mime/packages, share/thumbnailers; and the installed MIME entry
# builds a database in place.
#
# usage: installed_files.sh BUILD_DIR PAGE...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
build=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/installed-files-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
share=$scratch/prefix/share
for page in "$@"; do
    section=${page##*.}
    [ -s "$share/man/man$section/$page" ] || fail "$page is not in share/man/man$section"
done
[ -s "$share/mime/packages/quoralen-mag.xml" ] || fail "no share/mime/packages/quoralen-mag.xml"
if [ -e "$build/pngtools/mag2png" ]; then
    [ -s "$share/thumbnailers/quoralen-mag.thumbnailer" ] ||
        fail "no share/thumbnailers/quoralen-mag.thumbnailer"
fi
said=$(XDG_DATA_DIRS=$share update-mime-database "$share/mime" 2>&1) || fail "$said"
[ -z "$said" ] || fail "update-mime-database said: $said"
grep -q '^image/x-mag:\*\.mag$' "$share/mime/globs" || fail "no glob *.mag in the database"
echo "installed: $* and the desktop files"

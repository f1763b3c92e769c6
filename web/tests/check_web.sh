#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page's tests on pictures the native tools made and their output on
# them: "module", magimage.js under Node's test runner; "page", the page in
# headless Chromium (its screenshot into ARTIFACTS).
# usage: check_web.sh module|page WEB_DIR BUILD_DIR FIXTURES_TOOL [ARTIFACTS]
set -euo pipefail
source "$(dirname "$0")/../../scripts/script-checks.sh"
here=$(cd "$(dirname "$0")" && pwd)
what=$1
if [ ! -f "$2/index.html" ]; then
    echo "SKIP: the page is not built (scripts/build-web)"
    exit 77
fi
web=$(cd "$2" && pwd) build=$(cd "$3" && pwd) fixtures_tool=$(cd "$(dirname "$4")" && pwd)/${4##*/}
if [ "$what" = page ]; then
    mkdir -p "$5"
    artifacts=$(cd "$5" && pwd)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$here/make_fixtures.sh" "$build" "$fixtures_tool"
case $what in
module) FIXTURES=$work WEB=$web node --test "$here/magimage.test.mjs" ;;
page) /usr/bin/python3 "$here/check_page.py" "$web" "$work" "$artifacts" ;;
*) fail "no test \"$what\" (module or page)" ;;
esac

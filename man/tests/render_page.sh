#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A manual page renders without a word from groff: no warning of any kind
# (-ww), the input's encoding taken as it is (-k), for a UTF-8 terminal.
# groff exits 0 after warnings, so anything it prints is the failure.  The
# page's title line names the page and its section as its file name does,
# and the page needs no preprocessor (a table, say), which groff -man alone
# would print as text.
#
# usage: render_page.sh PAGE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
page=$1
file=$(basename "$page")
check_name=$file
name=${file%.*}
section=${file##*.}

said=$(groff -k -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $said"
[ -z "$said" ] || fail "groff said: $said"

title=$(grep -m 1 '^\.TH ' "$page") || fail "no .TH line"
read -r _ th_name th_section _ <<< "$title"
[ "$th_name" = "${name^^}" ] || fail ".TH names $th_name, not ${name^^}"
[ "$th_section" = "$section" ] || fail ".TH gives section $th_section, not $section"
if grep -n -E '^\.(TS|EQ|PS|G1|\[)' "$page"; then
    fail "needs a preprocessor"
fi
# The rendered page begins with its title and has its NAME section.
rendered=$(groff -k -man -Tutf8 -P-c "$page" 2>&1 | sed 's/.\x08//g')
first=$(grep -m 1 . <<< "$rendered")
[[ $first == "${name^^}($section)"* ]] || fail "the rendered page begins: $first"
name_line=$(grep -A 1 '^NAME$' <<< "$rendered" | tail -n 1)
[[ $name_line == "       $name "* ]] || fail "NAME does not begin with $name: $name_line"
echo "$file: renders cleanly"

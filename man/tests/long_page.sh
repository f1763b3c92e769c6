#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# render_page.sh on a page whose rendering is many times longer than a pipe
# holds at once (64 KiB): the checks that read only the start of the
# rendered text pass it too, and do not stop the script by ending what
# feeds them.
#
# usage: long_page.sh RENDER_PAGE_SCRIPT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
render_page=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/long-page-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

page=$scratch/longpage.7
{
    printf '.TH LONGPAGE 7 2024 quoralen Tests\n.SH NAME\nlongpage \\- a long page\n'
    printf '.SH DESCRIPTION\n'
    for ((i = 1; i <= 8000; i++)); do
        printf '.PP\nParagraph %d of a page whose rendering fills many pipes, %s.\n' "$i" \
            "one after another, each of them filled to the brim and then some more words"
    done
} > "$page"
rendered=$(groff -k -man -Tutf8 -P-c "$page")
[ "${#rendered}" -gt 1000000 ] || fail "the page renders to only ${#rendered} characters"
said=$(bash "$render_page" "$page" 2>&1) || fail "render_page.sh failed on it: $said"
[ "$said" = "longpage.7: renders cleanly" ] || fail "render_page.sh said: $said"
echo "a page of ${#rendered} characters: $said"

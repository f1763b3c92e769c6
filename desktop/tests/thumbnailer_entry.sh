#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The thumbnailer entry: a key file with the one group [Thumbnailer Entry],
# the keys a thumbnailer has (TryExec, Exec, MimeType), each once; Exec runs
# mag2png with the size, output and input field codes and nothing a
# thumbnailer does not fill in; MimeType names image/x-mag.
#
# usage: thumbnailer_entry.sh ENTRY
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/script-checks.sh"
entry=$1
check_name=$entry

[ "$(head -n 1 "$entry")" = "[Thumbnailer Entry]" ] || fail "does not begin with [Thumbnailer Entry]"
declare -A seen=()
line_number=1
while IFS= read -r line; do
    line_number=$((line_number + 1))
    case $line in
    "" | "#"*) continue ;;
    "["*) fail "line $line_number: a second group: $line" ;;
    esac
    [[ $line =~ ^([A-Za-z]+)=(.+)$ ]] || fail "line $line_number is no key=value: $line"
    key=${BASH_REMATCH[1]}
    value=${BASH_REMATCH[2]}
    case $key in
    TryExec | Exec | MimeType) ;;
    *) fail "line $line_number: unknown key $key" ;;
    esac
    [ -z "${seen[$key]:-}" ] || fail "line $line_number: $key given twice"
    seen[$key]=$value
done < <(tail -n +2 "$entry")

for key in TryExec Exec MimeType; do
    [ -n "${seen[$key]:-}" ] || fail "no $key"
done
[ "${seen[TryExec]}" = mag2png ] || fail "TryExec is not mag2png"
read -r -a exec_words <<< "${seen[Exec]}"
[ "${exec_words[0]}" = mag2png ] || fail "Exec does not run mag2png"
for word in "${exec_words[@]}"; do
    codes=$(printf '%s' "$word" | grep -o '%.' || true)
    for code in $codes; do
        case $code in
        %s | %i | %o | %u | %%) ;;
        *) fail "Exec has the field code $code, which a thumbnailer does not fill in" ;;
        esac
    done
done
for code in %s %o %i; do
    [[ " ${seen[Exec]} " == *" $code "* ]] || fail "Exec does not pass $code"
done
[[ ${seen[MimeType]} == *";" ]] || fail "MimeType does not end with ;"
[[ ";${seen[MimeType]}" == *";image/x-mag;"* ]] || fail "MimeType does not name image/x-mag"
echo "$entry: a thumbnailer entry for image/x-mag running: ${seen[Exec]}"

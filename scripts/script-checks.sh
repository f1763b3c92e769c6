# SPDX-License-Identifier: MIT
# Sourced (not run) by the project's bash scripts, which run under
# set -euo pipefail, so that none of them stops without saying why:
#
#   fail MESSAGE   says "FAIL: NAME: MESSAGE" on standard error and ends the
#                  script with status 1; NAME is $check_name when the script
#                  sets it, else the script's file name
#
# and a command that stops the script under set -e, in the script itself or
# in one of its functions, is told on standard error with its line, its
# status and the command.  A command substitution or subshell that fails is
# told once, by the script's command that it is part of.
#
# A pipeline under pipefail fails when any of its commands does, also a
# writer ended by SIGPIPE because its reader stopped early (grep -q,
# grep -m, head): such a reader reads a here-string or a file instead.
fail() {
    echo "FAIL: ${check_name:-${0##*/}}: $*" >&2
    exit 1
}

stopped_by_command() { # status line command statuses-of-a-pipeline...
    [ "$BASH_SUBSHELL" -eq 0 ] || return 0
    local status=$1 line=$2 command=$3
    shift 3
    # Of a pipeline the command is its last one: the statuses of all tell
    # which one failed.
    [ $# -le 1 ] || status="$status (the pipeline's: $*)"
    echo "FAIL: ${check_name:-${0##*/}}: stopped at line $line with status $status: $command" >&2
}

set -o errtrace
trap 'stopped_by_command $? $LINENO "$BASH_COMMAND" "${PIPESTATUS[@]}"' ERR

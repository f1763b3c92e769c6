#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A real viewer, Eye of GNOME, opens a MAG picture through the loader: on a
# virtual X screen of its own (Xvfb, on a display found free), with a loader
# cache of its own (GDK_PIXBUF_MODULE_FILE) and the tool set's MIME entry in
# a scratch data folder, eog shows a picture of flat colour blocks, and a
# dump of the whole screen holds every block's colour where the picture's
# layout puts it.  Skipped (exit 77) where eog, Xvfb or xwd is missing, and
# in a build with sanitizers: a sanitized loader needs their run-time
# libraries preloaded into eog, and eog hangs at its start with them.
#
# usage: viewer_shows.sh LOADER QUERY_LOADERS SCREEN_CHECK MIME_XML [HOST_PRELOAD]
set -euo pipefail
loader=$1
query_loaders=$2
screen_check=$3
mime_xml=$4
host_preload=${5:-}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in eog Xvfb xwd dbus-run-session update-mime-database timeout; do
    command -v "$tool" > /dev/null 2>&1 || skip "$tool is not installed"
done
[ -z "$host_preload" ] ||
    skip "eog hangs at its start with the sanitizers' run-time libraries preloaded"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pixbuf-viewer-XXXXXX")
xvfb_pid=
viewer_pid=
# The viewer runs in a process group of its own (timeout's): the group is
# killed, eog and its message bus with it.
finish() {
    [ -z "$viewer_pid" ] || kill -KILL -- "-$viewer_pid" 2> /dev/null ||
        kill -KILL "$viewer_pid" 2> /dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2> /dev/null || true
    [ -z "$viewer_pid" ] || wait "$viewer_pid" 2> /dev/null || true
    [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2> /dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT
cd "$scratch"

"$query_loaders" "$loader" > loaders.cache || fail "gdk-pixbuf-query-loaders failed"
export GDK_PIXBUF_MODULE_FILE=$scratch/loaders.cache
mkdir -p data/mime/packages config cache runtime
chmod 700 runtime
cp "$mime_xml" data/mime/packages/
# A home of its own: eog keeps its settings, its recent files and its
# thumbnails away from the user's.
export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
export XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
export XDG_DATA_DIRS=$scratch/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
update-mime-database data/mime || fail "update-mime-database failed"
export GSETTINGS_BACKEND=memory GDK_BACKEND=x11 NO_AT_BRIDGE=1
"$screen_check" --write-blocks blocks.mag || fail "the picture could not be written"

# Xvfb picks a free display itself and tells its number on a descriptor.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp > xvfb.log 2>&1 &
xvfb_pid=$!
display=
read -r -t 30 display <&"$display_fd" || fail "Xvfb did not start: $(cat xvfb.log)"
exec {display_fd}<&-
export DISPLAY=:$display

timeout 120 dbus-run-session -- eog --new-instance blocks.mag > viewer.log 2>&1 &
viewer_pid=$!
# The viewer's window comes up when it is ready: the screen is dumped until it
# shows the picture, for a minute at most.
for attempt in $(seq 60); do
    kill -0 "$viewer_pid" 2> /dev/null || fail "eog ended early: $(cat viewer.log)"
    xwd -root -silent > screen.xwd 2> /dev/null || fail "xwd could not dump the screen"
    if "$screen_check" screen.xwd > check.log 2>&1; then
        cat check.log
        exit 0
    fi
    sleep 1
done
cat viewer.log check.log >&2
fail "the screen never showed the picture"

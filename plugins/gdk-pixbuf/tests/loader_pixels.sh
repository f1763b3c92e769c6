#!/usr/bin/env bash
# The loader through gdk-pixbuf, with a loader cache of its own made by
# gdk-pixbuf-query-loaders: the cache lists it (module "mag", image/x-mag,
# the MAKI magics); the demo's two pictures, the hand-made picture with its
# texts, a MAKI01A, a MAKI01B and an MSX YJK picture come out as mag2png's
# PNG of them; a picture cut short comes out as mag2png --salvage converts
# it, with a warning; files that are no picture are refused.  A real host,
# gdk-pixbuf-thumbnailer, makes a thumbnail of the picture's own size that
# holds its colours.
#
# gdk-pixbuf picks its loader by the file's MIME type: the tool set's MIME
# entry goes into a scratch data folder ahead of the system's.
#
# usage: loader_pixels.sh LOADER QUERY_LOADERS CHECK WRITE_PICTURES
#        DEMOPICTURES PNG2MAG MAG2PNG EXAMPLE_SCRIPTS_DIR MIME_XML
#        [HOST_PRELOAD]
set -euo pipefail
loader=$1
query_loaders=$2
check=$3
write_pictures=$4
demopictures=$5
png2mag=$6
mag2png=$7
example_scripts=$8
mime_xml=$9
host_preload=${10:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pixbuf-loader-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$example_scripts/example_picture.sh"

cd "$scratch"
# gdk-pixbuf's own programs take a sanitized loader only with the
# sanitizers' libraries preloaded.
host() {
    if [ -n "$host_preload" ]; then
        LD_PRELOAD=$host_preload ASAN_OPTIONS=detect_leaks=0 "$@"
    else
        "$@"
    fi
}
host "$query_loaders" "$loader" > loaders.cache || fail "gdk-pixbuf-query-loaders failed"
grep -qF "\"$loader\"" loaders.cache || fail "the cache lacks the loader's file"
grep -qF '"mag" 4 "gdk-pixbuf" "MAG picture (PC-98)" "MIT"' loaders.cache ||
    fail "the cache lacks the module"
grep -qF '"image/x-mag" ""' loaders.cache || fail "the cache lacks the MIME type"
grep -qF '"mag" "mki" "max" ""' loaders.cache || fail "the cache lacks the suffixes"
for magic in 'MAKI02  ' 'MAKI01A ' 'MAKI01B '; do
    grep -qF "\"$magic\" \"\" 100" loaders.cache || fail "the cache lacks \"$magic\""
done
export GDK_PIXBUF_MODULE_FILE=$scratch/loaders.cache
mkdir -p data/mime/packages
cp "$mime_xml" data/mime/packages/
export XDG_DATA_DIRS=$scratch/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
update-mime-database data/mime || fail "update-mime-database failed"

"$demopictures" background.png layer.png || fail "demopictures failed"
"$png2mag" background.png layer.png || fail "png2mag failed"
example_picture > example.mag
"$write_pictures" . || fail "write_pictures failed"
for picture in background.mag layer.mag example.mag maki01a.mki maki01b.mki yjk.max; do
    "$mag2png" -o "$picture.png" "$picture" || fail "mag2png $picture failed"
    "$check" "$picture" "$picture.png" whole
done

# Cut inside the pixel data: the rows as decoded, a warning for each load.
size=$(stat -c %s background.mag)
head -c $((size * 2 / 3)) background.mag > cut.mag
"$mag2png" --salvage -o cut.png cut.mag 2> /dev/null || fail "mag2png --salvage failed"
"$check" cut.mag cut.png damaged

# Refused with the library's reason: a header cut short, and a file that
# only begins as a picture.
head -c 40 background.mag > header-cut.mag
printf 'MAKI02  but no picture follows' > not-whole.mag
for refused in header-cut.mag not-whole.mag; do
    "$check" --refused "$refused"
done

# gdk-pixbuf-thumbnailer (a thumbnail as large as the picture: not scaled).
host gdk-pixbuf-thumbnailer -s 640 background.mag thumbnail.png ||
    fail "gdk-pixbuf-thumbnailer failed"
"$check" --same background.mag.png thumbnail.png

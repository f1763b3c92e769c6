# host_programs.sh - sourced: `host COMMAND...` runs one of gdk-pixbuf's own
# programs (or one that loads the loader through it).  Those take a
# sanitized loader only with the sanitizers' libraries preloaded: the caller
# sets host_preload to them (empty in a build without sanitizers).
host() {
    if [ -n "$host_preload" ]; then
        LD_PRELOAD=$host_preload ASAN_OPTIONS=detect_leaks=0 "$@"
    else
        "$@"
    fi
}

#!/usr/bin/env bash
# Builds the tools and runs them on example data made here.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/ensure-tools
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B build/normal "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

out=demo-output
rm -rf "$out" && mkdir -p "$out"
# An old one-byte-per-pixel mask of two frames: the lower half, then all.
{ head -c 128000 /dev/zero; head -c 128000 /dev/zero | tr '\0' '\1';
  head -c 256000 /dev/zero | tr '\0' '\1'; } > "$out/example.dat"
(cd "$out" && ../build/normal/maskconv/maskup example.dat)
echo
echo "Wrote $out/example.da2 ($(wc -c < "$out/example.da2") bytes) from $out/example.dat."

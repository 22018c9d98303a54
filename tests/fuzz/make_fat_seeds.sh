#!/usr/bin/env bash
# Makes the seed drive images of fuzz_fat in DIR: FAT12 volumes of several cluster sizes
# holding files of several sizes, nested directories and long names, made with dosfstools
# and mtools as a desktop computer would make them.
set -euo pipefail
out=${1:?usage: make_fat_seeds.sh DIR}
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'print("hello")\n' > "$tmp/code.py"
head -c 3000 "$here/../python/basics/calls.py" > "$tmp/a fairly long file name.py"
: > "$tmp/empty.txt"
seq 1 4000 > "$tmp/numbers.txt"
for spec in "64 1" "96 2" "128 4"; do
    set -- $spec
    img="$out/fat12_${1}k_c$2.img"
    rm -f "$img"
    mkfs.fat -C -F 12 -s "$2" -n VERDIL "$img" "$1" >/dev/null
    export MTOOLS_SKIP_CHECK=1
    mcopy -i "$img" "$tmp/code.py" "$tmp/empty.txt" ::/
    mmd -i "$img" ::/lib ::/lib/deep
    mcopy -i "$img" "$tmp/a fairly long file name.py" ::/lib/
    mcopy -i "$img" "$tmp/code.py" ::/lib/deep/
    if [ "$1" -ge 96 ]; then mcopy -i "$img" "$tmp/numbers.txt" ::/; fi
done

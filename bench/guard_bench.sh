#!/usr/bin/env bash
# Times `kx-guard check` on a collection of typical drives (a 512-byte boot sector and system
# files of about 40, 38 and 55 KB on a 16 MB FAT16 volume, each drive with its own bytes),
# checked one after the other (--jobs 1) and over all processors (the default).
# Each figure is the median of five checks of the whole collection, from the page cache.
#   bench/guard_bench.sh [DRIVES]     DRIVES defaults to 100; builds build/ first
set -euo pipefail
cd "$(dirname "$0")/.."
drives=${1:-100}
. tools/packages.sh
kx_ensure_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target KX-SHW.EXE >/dev/null
guard=$PWD/build/kx-guard
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

make_drive() {  # IMAGE
  local files
  files=$(mktemp -d "$work/files.XXXXXX")
  head -c 40000 /dev/urandom >"$files/IO.SYS"
  head -c 38000 /dev/urandom >"$files/MSDOS.SYS"
  head -c 55000 /dev/urandom >"$files/COMMAND.COM"
  mkfs.fat -C -F 16 "$1" 16384 >/dev/null
  for f in IO.SYS MSDOS.SYS COMMAND.COM; do mcopy -i "$1" "$files/$f" "::$f"; done
  rm -rf "$files"
}

mkdir "$work/drives"
for i in $(seq -w 1 "$drives"); do make_drive "$work/drives/d$i.img"; done
# Each installation waits three seconds, so they all run at once.
for i in $(seq -w 1 "$drives"); do
  "$guard" --dir "$work/guards" add "d$i" "$work/drives/d$i.img" >/dev/null &
done
wait
[ "$(ls "$work/guards" | wc -l)" -eq "$drives" ] || { echo "not every drive was added" >&2; exit 1; }

# median_check ARGS...: the median of five timed checks, in milliseconds.
median_check() {
  local times=() start end
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$guard" --dir "$work/guards" "$@" check >"$work/summary" || { cat "$work/summary"; exit 1; }
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  [ "$(grep -c ' verified$' "$work/summary")" -eq "$drives" ] || { echo "a drive did not verify" >&2; exit 1; }
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk '{ printf "%.0f", $1 / 1000 }'
}

median_check --jobs 1 >/dev/null  # warms the page cache
serial=$(median_check --jobs 1)
parallel=$(median_check)
printf 'kx-guard check, %d typical drives, %d processors\n' "$drives" "$(nproc)"
printf '  %-22s %6d ms   %5.1f ms a drive\n' "serial (--jobs 1)" "$serial" "$(awk -v t="$serial" -v n="$drives" 'BEGIN { print t / n }')"
printf '  %-22s %6d ms   %5.1f x faster\n' "parallel (--jobs $(nproc))" "$parallel" "$(awk -v s="$serial" -v p="$parallel" 'BEGIN { print s / p }')"

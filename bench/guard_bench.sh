#!/usr/bin/env bash
# Times `kx-guard check` on a collection of typical drives (a 512-byte boot sector and system
# files of about 40, 38 and 55 KB on a 16 MB FAT16 volume, each drive with its own bytes),
# checked one after the other (--jobs 1) and with --jobs set to the processors, beside the
# yardstick: one sha256sum a drive over the same four objects and a file as large as the
# guard's data file, through xargs -P with the same parallelism.
# Each figure is the median of ROUNDS whole checks (5 unless told), from the page cache; in
# each round the check and the yardstick run by turns, the first of the two alternating from
# round to round. A timed region holds the measured command and nothing else: bash's
# EPOCHREALTIME read just before and after it, its output to /dev/null.
#   bench/guard_bench.sh [DRIVES [ROUNDS]]     DRIVES defaults to 200; builds build/ first
set -euo pipefail
cd "$(dirname "$0")/.."
drives=${1:-200}
rounds=${2:-5}
. tools/packages.sh
kx_ensure_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target KX-SHW.EXE kx-guard >/dev/null
guard=$PWD/build/kx-guard
processors=$(nproc)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# make_drive NUMBER: drives/dNUMBER.img, and its four objects in objects/dNUMBER/.
make_drive() {
  local image=$work/drives/d$1.img objects=$work/objects/d$1 f
  mkdir -p "$objects"
  head -c 40000 /dev/urandom >"$objects/IO.SYS"
  head -c 38000 /dev/urandom >"$objects/MSDOS.SYS"
  head -c 55000 /dev/urandom >"$objects/COMMAND.COM"
  mkfs.fat -C -F 16 "$image" 16384 >/dev/null
  for f in IO.SYS MSDOS.SYS COMMAND.COM; do mcopy -i "$image" "$objects/$f" "::$f"; done
  head -c 512 "$image" >"$objects/BOOT"
}

mkdir "$work/drives"
pairs=()
for i in $(seq -w 1 "$drives"); do
  make_drive "$i"
  pairs+=("d$i" "$work/drives/d$i.img")
done
"$guard" --dir "$work/guards" add "${pairs[@]}" >/dev/null
# The yardstick's fifth file: as large as the guard's data file.
list=$work/yardstick.list
for i in $(seq -w 1 "$drives"); do
  head -c "$(stat -c %s "$work/guards/d$i/KX-DAT.DAT")" /dev/urandom >"$work/objects/d$i/DATA"
  printf '%s\n' "$work/objects/d$i/"{BOOT,IO.SYS,MSDOS.SYS,COMMAND.COM,DATA} >>"$list"
done

# The check verifies every drive; then the page cache holds everything.
"$guard" --dir "$work/guards" check >"$work/summary" || { cat "$work/summary"; exit 1; }
[ "$(grep -c ' verified$' "$work/summary")" -eq "$drives" ] || { echo "a drive did not verify" >&2; exit 1; }
xargs -a "$list" -d '\n' -n 5 -P "$processors" sha256sum >/dev/null

declare -A times
# run_timed KEY COMMAND...: one timed run, its microseconds added to times[KEY].
run_timed() {
  local key=$1 start end
  shift
  start=$EPOCHREALTIME
  "$@" >/dev/null
  end=$EPOCHREALTIME
  times[$key]+="$(( (${end/./} - ${start/./}) )) "
}

check_serial=("$guard" --dir "$work/guards" --jobs 1 check)
check_parallel=("$guard" --dir "$work/guards" --jobs "$processors" check)
yard_serial=(xargs -a "$list" -d '\n' -n 5 -P 1 sha256sum)
yard_parallel=(xargs -a "$list" -d '\n' -n 5 -P "$processors" sha256sum)
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    run_timed check_serial "${check_serial[@]}"; run_timed yard_serial "${yard_serial[@]}"
    run_timed check_parallel "${check_parallel[@]}"; run_timed yard_parallel "${yard_parallel[@]}"
  else
    run_timed yard_serial "${yard_serial[@]}"; run_timed check_serial "${check_serial[@]}"
    run_timed yard_parallel "${yard_parallel[@]}"; run_timed check_parallel "${check_parallel[@]}"
  fi
done

median_ms() {  # KEY
  tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

printf 'kx-guard check, %d typical drives, %d processors, median of %d rounds\n' "$drives" "$processors" "$rounds"
printf '  %-16s %10s %12s %14s %8s\n' "" "check" "yardstick" "check a drive" "ratio"
for mode in serial parallel; do
  check=$(median_ms "check_$mode")
  yard=$(median_ms "yard_$mode")
  label="serial (-j 1)"
  [ "$mode" = parallel ] && label="parallel (-j $processors)"
  printf '  %-16s %7s ms %9s ms %11s ms %8s\n' "$label" "$check" "$yard" \
    "$(awk -v t="$check" -v n="$drives" 'BEGIN { printf "%.2f", t / n }')" \
    "$(awk -v c="$check" -v y="$yard" 'BEGIN { printf "%.2f", c / y }')"
done

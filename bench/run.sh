#!/usr/bin/env bash
# Times whole verification runs of the program on made-up DOS drives (FAT16 images), each
# beside sha256sum of the same four objects, timed the same way in the same rounds:
#   typical          a 512-byte boot sector and system files of 40, 38 and 55 KB
#   realistic upper  512 bytes and 230, 40 and 130 KB
#   stress           512 bytes and three files of 2.75 MiB
#   stress, changed  the stress drive with MSDOS.SYS changed at byte 1000 after the installation
# Each round runs the program and sha256sum once per drive, the two in turn, the first of them
# alternating from round to round. A timed region holds the measured command and nothing else:
# bash's own clock is read before and after it, and the arguments are ready in a variable.
# The program writes its transcript to /dev/null, as sha256sum does; one untimed run per drive
# checks the outcome. Peak memory is the largest resident size GNU time reports for one run.
#   bench/run.sh [ROUNDS]     builds build/ first; 21 rounds unless told
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
kx_ensure_packages
rounds=${1:-21}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$(nproc)" --target KX-SHW.EXE pty_relay >/dev/null
program=$PWD/build/KX-SHW.EXE
relay=$PWD/build/bench/pty_relay  # a 25 x 80 terminal: reads and drops the program's output
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# make_drive NAME IMAGE_KIB IO_BYTES MSDOS_BYTES COMMAND_BYTES: a drive image, its objects as
# files beside it (for sha256sum), and a run folder with the program and its data file.
make_drive() {
  local dir=$work/$1 f
  mkdir -p "$dir/objects" "$dir/run"
  head -c "$3" /dev/urandom >"$dir/objects/IO.SYS"
  head -c "$4" /dev/urandom >"$dir/objects/MSDOS.SYS"
  head -c "$5" /dev/urandom >"$dir/objects/COMMAND.COM"
  mkfs.fat -C -F 16 "$dir/drive.img" "$2" >/dev/null
  for f in IO.SYS MSDOS.SYS COMMAND.COM; do mcopy -i "$dir/drive.img" "$dir/objects/$f" "::$f"; done
  head -c 512 "$dir/drive.img" >"$dir/objects/BOOTSECT.DAT"
  cp "$program" "$dir/run/KX-SHW.EXE"
  printf ' ' >"$dir/space"
  (cd "$dir/run" && KX_DRIVE_C="$dir/drive.img" ./KX-SHW.EXE <"$dir/space" >"$dir/installed.txt")
  grep -q 'Verified successfully!' "$dir/installed.txt" ||
    { echo "the installation on $1 failed:"; cat "$dir/installed.txt"; exit 1; }
}

# change_object NAME FILE OFFSET: one byte of the object changed on the drive and beside it.
change_object() {
  local dir=$work/$1 old
  old=$(od -An -tu1 -j "$3" -N 1 "$dir/objects/$2")
  printf "\\x$(printf %02x $(((old + 1) % 256)))" |
    dd of="$dir/objects/$2" bs=1 seek="$3" conv=notrunc status=none
  mcopy -o -i "$dir/drive.img" "$dir/objects/$2" "::$2"
}

# expect_outcome NAME WARNINGS: an untimed run shows four outcomes, this many of them warnings.
expect_outcome() {
  local dir=$work/$1 verified warned
  (cd "$dir/run" && KX_DRIVE_C="$dir/drive.img" ./KX-SHW.EXE </dev/null >"$dir/transcript.txt")
  verified=$(grep -c 'Verified successfully!' "$dir/transcript.txt" || true)
  warned=$(grep -c 'WARNING: CORRUPTED!' "$dir/transcript.txt" || true)
  [ "$verified" -eq $((4 - $2)) ] && [ "$warned" -eq "$2" ] ||
    { echo "unexpected outcome on $1:"; cat "$dir/transcript.txt"; exit 1; }
}

# Bash's own clock: reading it starts no process.
now() { now=${EPOCHREALTIME/,/.}; }

# time_program NAME / time_sha NAME: one timing, appended to the drive's list of times.
declare -A times
time_program() {
  local dir=$work/$1 start
  cd "$dir/run"
  export KX_DRIVE_C=$dir/drive.img
  now; start=$now
  ./KX-SHW.EXE </dev/null >/dev/null
  now
  unset KX_DRIVE_C
  cd - >/dev/null
  times[$1.run]+="$start $now "
}

time_sha() {
  local dir=$work/$1 start
  local -a objects=("$dir/objects/BOOTSECT.DAT" "$dir/objects/IO.SYS" "$dir/objects/MSDOS.SYS"
                    "$dir/objects/COMMAND.COM")
  now; start=$now
  sha256sum "${objects[@]}" >/dev/null
  now
  times[$1.sha]+="$start $now "
}

# The program on a pseudo-terminal: the relay times it from just before it starts it to its end.
time_terminal() {
  local dir=$work/$1
  cd "$dir/run"
  KX_DRIVE_C="$dir/drive.img" TERM=xterm-256color "$relay" --time "$dir/pty_seconds" \
    ./KX-SHW.EXE </dev/null
  cd - >/dev/null
  times[$1.pty]+="0 $(cat "$dir/pty_seconds") "
}

# median and best of a list of start and end times, in milliseconds
summary() {
  awk '{ for (i = 1; i < NF; i += 2) printf "%.6f\n", ($(i + 1) - $i) * 1000 }' <<<"$1" |
    sort -n | awk '{ t[NR] = $1 }
      END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
            printf "%.2f %.2f\n", m, t[1] }'
}

peak_kib() {
  local dir=$work/$1
  (cd "$dir/run" && KX_DRIVE_C="$dir/drive.img" /usr/bin/time -f %M -o "$dir/peak" \
    ./KX-SHW.EXE </dev/null >/dev/null)
  cat "$dir/peak"
}

make_drive typical 16384 40000 38000 55000
make_drive upper 16384 230000 40000 130000
make_drive stress 20480 2883584 2883584 2883584
make_drive changed 20480 2883584 2883584 2883584
change_object changed MSDOS.SYS 1000
for drive in typical upper stress; do expect_outcome $drive 0; done
expect_outcome changed 1
drives=(typical upper stress changed)
cat "$work"/*/objects/* "$work"/*/drive.img "$work"/*/run/* >/dev/null  # all in the page cache
sync

for round in $(seq "$rounds"); do
  for drive in "${drives[@]}"; do
    if [ $((round % 2)) -eq 1 ]; then time_program $drive; time_sha $drive; continue; fi
    time_sha $drive; time_program $drive
  done
  time_terminal typical
done

declare -A median best
for key in "${!times[@]}"; do read -r "median[$key]" "best[$key]" <<<"$(summary "${times[$key]}")"; done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf 'Whole runs, %d rounds: median (best) in ms\n' "$rounds"
printf '  %-40s %16s %16s %8s\n' drive program sha256sum ratio
row() {
  printf '  %-40s %7s (%6s) %7s (%6s) %8s\n' "$1" "${median[$2.run]}" "${best[$2.run]}" \
    "${median[$2.sha]}" "${best[$2.sha]}" "$(ratio "${median[$2.run]}" "${median[$2.sha]}")"
}
row 'typical (512 B + 40/38/55 KB)' typical
row 'realistic upper (512 B + 230/40/130 KB)' upper
row 'stress (512 B + 3 x 2.75 MiB)' stress
row 'stress, MSDOS.SYS changed at 1000' changed
printf '  %-40s %7s (%6s)\n' 'typical, on a pseudo-terminal' "${median[typical.pty]}" "${best[typical.pty]}"
printf '  changed stress run x clean stress run: %s\n' \
  "$(ratio "${median[changed.run]}" "${median[stress.run]}")"
printf 'Peak memory (max RSS): typical %s KiB, stress %s KiB\n' "$(peak_kib typical)" \
  "$(peak_kib stress)"

#!/usr/bin/env bash
# Times the program on two made-up DOS drives and compares it, in one run, with the read floor
# (one cat of the objects and the data file to /dev/null: what any verification must at least
# read), cmp of the objects against copies and sha256sum of them: a large drive (about 8 MB of
# objects) and a typical one (a 512-byte boot sector and system files of about 40, 38 and
# 55 KB on a 16 MB volume, a size that mkfs.fat accepts for FAT16).
# Each verification, floor, cmp and sha256sum time is the best of nine runs, each one process
# started from this shell (cmp: one a file), taken in nine rounds of each in turn; the peak
# memory of a verification is the largest resident size that /usr/bin/time reports for it.
#   bench/run.sh            builds build/ first, then measures
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
kx_ensure_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$(nproc)" --target KX-SHW.EXE pty_relay pause_span >/dev/null
program=$PWD/build/KX-SHW.EXE
relay=$PWD/build/bench/pty_relay  # the terminal: types the keys, reads and drops the output
pause_span=$PWD/build/bench/libpause_span.so  # notes how long an installation's pause took
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# Bash's own clock: reading it starts no process, so a timing holds nothing but what it times.
now() { now=${EPOCHREALTIME/,/.}; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%5.2f", a / b }'; }

# make_drive DIR IMAGE_KIB IO_BYTES MSDOS_BYTES COMMAND_BYTES
make_drive() {
  local dir=$1 kib=$2
  mkdir -p "$dir/objects" "$dir/run"
  head -c "$3" /dev/urandom >"$dir/objects/IO.SYS"
  head -c "$4" /dev/urandom >"$dir/objects/MSDOS.SYS"
  head -c "$5" /dev/urandom >"$dir/objects/COMMAND.COM"
  mkfs.fat -C -F 16 "$dir/drive.img" "$kib" >/dev/null
  for f in IO.SYS MSDOS.SYS COMMAND.COM; do mcopy -i "$dir/drive.img" "$dir/objects/$f" "::$f"; done
  head -c 512 "$dir/drive.img" >"$dir/objects/BOOTSECT.DAT"
  for f in BOOTSECT.DAT IO.SYS MSDOS.SYS COMMAND.COM; do cp "$dir/objects/$f" "$dir/objects/$f.copy"; done
  cp "$program" "$dir/run/KX-SHW.EXE"
}

# run_program DIR MODE KEYS: MODE pipe (transcript) or pty (a 25 x 80 pseudo-terminal);
# prints the seconds taken. The keys come from a file, so that in transcript mode the program
# is the only process started in the time taken, as sha256sum and cat are. In a terminal the
# relay itself times the program, from just before it starts it to its end, as the shell's
# clock does for the others: the relay's own start is no more in the time than the shell's.
# The transcript goes to a new file each time: an existing file that the shell cuts to length 0
# makes ext4 write it to the disk as it is closed (about 0.3 ms here), a cost of the shell's
# redirection that the yardsticks, writing to /dev/null, do not pay.
run_program() {
  local dir=$1 mode=$2 keys=${3:-} start end
  printf '%s' "$keys" >"$dir/keys"
  cd "$dir/run"
  if [ "$mode" = pty ]; then
    KX_DRIVE_C="$dir/drive.img" TERM=xterm-256color \
      "$relay" --time "$dir/pty_seconds" ./KX-SHW.EXE <"$dir/keys"
    cd - >/dev/null
    cat "$dir/pty_seconds"
    return
  fi
  rm -f "$dir/transcript.txt"
  now; start=$now
  KX_DRIVE_C="$dir/drive.img" ./KX-SHW.EXE <"$dir/keys" >"$dir/transcript.txt"
  now; end=$now
  cd - >/dev/null
  elapsed "$start" "$end"
}

# peak_kib DIR: the largest resident size of a verification run in transcript mode, in KiB.
peak_kib() {
  local dir=$1
  (cd "$dir/run" && KX_DRIVE_C="$dir/drive.img" /usr/bin/time -f %M -o "$dir/peak" \
    ./KX-SHW.EXE </dev/null >"$dir/transcript.txt")
  cat "$dir/peak"
}

# best N COMMAND...: the shortest of N timings, since a shared machine only ever adds time.
best() {
  local n=$1 t min=
  shift
  for _ in $(seq "$n"); do
    t=$("$@")
    if [ -z "$min" ] || awk -v a="$t" -v b="$min" 'BEGIN { exit !(a < b) }'; then min=$t; fi
  done
  echo "$min"
}

# in_turn ROUNDS NAME:COMMAND...: every command once in each round, one after the other, so
# that a change in the shared machine's speed falls on all of them alike; shortest[NAME] is
# then each one's shortest time.
declare -A shortest
in_turn() {
  local rounds=$1 spec t
  shift
  shortest=()
  for _ in $(seq "$rounds"); do
    for spec in "$@"; do
      # shellcheck disable=SC2086
      t=$(${spec#*:})
      if [ -z "${shortest[${spec%%:*}]:-}" ] ||
        awk -v a="$t" -v b="${shortest[${spec%%:*}]}" 'BEGIN { exit !(a < b) }'; then
        shortest[${spec%%:*}]=$t
      fi
    done
  done
}

objects() { local d=$1/objects; echo "$d/BOOTSECT.DAT $d/IO.SYS $d/MSDOS.SYS $d/COMMAND.COM"; }

time_cmp() {
  local start end f
  now; start=$now
  for f in $(objects "$1"); do cmp "$f" "$f.copy"; done
  now; end=$now
  elapsed "$start" "$end"
}

# The read floor: the objects and the data file read once, by one process.
time_floor() {
  local start end
  now; start=$now
  # shellcheck disable=SC2046
  cat $(objects "$1") "$1/run/KX-DAT.DAT" >/dev/null
  now; end=$now
  elapsed "$start" "$end"
}

time_sha() {
  local start end
  now; start=$now
  # shellcheck disable=SC2046
  sha256sum $(objects "$1") >/dev/null
  now; end=$now
  elapsed "$start" "$end"
}

check_verified() {
  local n
  n=$(grep -c 'Verified successfully!' "$1/transcript.txt" || true)
  [ "$n" -eq 4 ] || { echo "the verification did not verify all four objects:"; cat "$1/transcript.txt"; exit 1; }
}

# row LABEL SECONDS: a time and its ratios to the floor, cmp and sha256sum of the drive.
row() {
  printf '  %-38s %8s ms  %s  %s  %s\n' "$1" "$(ms "$2")" "$(ratio "$2" "$t_floor")" \
    "$(ratio "$2" "$t_cmp")" "$(ratio "$2" "$t_sha")"
}

# reinstall DIR: a first run again (the data file removed), timed; prints its time less the
# span of its pause, which the program's sleeps show (tools/pause_span.cpp): the pause lasts
# three seconds by a clock of hundredths read between sleep steps of 5 ms, so it ends up to
# 10 ms early or 5 ms late, and the whole run's time alone would carry that.
reinstall() {
  local total
  chmod u+w "$1/run/KX-DAT.DAT"
  rm -f "$1/run/KX-DAT.DAT" "$1/pause_span"
  total=$(export LD_PRELOAD=$pause_span KX_PAUSE_SPAN=$1/pause_span; run_program "$1" pipe ' ')
  [ -s "$1/pause_span" ] || { echo "the installation did not pause" >&2; exit 1; }
  awk -v a="$total" -v b="$(cat "$1/pause_span")" 'BEGIN { printf "%.6f", a - b }'
}

# report NAME DIR [recording]: with "recording", also the recording alone, which is an
# installation run less its pause and a verification run (best of nine installations); worth
# printing only for a large drive.
report() {
  local name=$1 dir=$2 bytes data_bytes
  bytes=$(cat $(objects "$dir") | wc -c)
  # The installation (pipe): a space starts it; it verifies at once in the same run.
  local install unpaused verify_pipe verify_pty recording peak
  install=$(run_program "$dir" pipe ' ')
  check_verified "$dir"
  if [ "${3:-}" = recording ]; then
    unpaused=$(best 9 reinstall "$dir")
    check_verified "$dir"
  fi
  data_bytes=$(wc -c <"$dir/run/KX-DAT.DAT")
  # The installations leave data files to be written back to the disk: that is done first, so
  # that the kernel's writing does not fall into the timings that follow.
  sync
  in_turn 9 "pipe:run_program $dir pipe" "pty:run_program $dir pty" "floor:time_floor $dir" \
    "cmp:time_cmp $dir" "sha:time_sha $dir"
  check_verified "$dir"
  verify_pipe=${shortest[pipe]} verify_pty=${shortest[pty]}
  t_floor=${shortest[floor]} t_cmp=${shortest[cmp]} t_sha=${shortest[sha]}
  peak=$(peak_kib "$dir")
  check_verified "$dir"
  recording=$(awk -v a="${unpaused:-0}" -v b="$verify_pipe" 'BEGIN { printf "%.6f", a - b }')
  printf '%s drive, %d bytes of objects, a data file of %d bytes\n' "$name" "$bytes" "$data_bytes"
  printf '  %-38s %11s  x floor  x cmp  x sha256sum\n' '' 'time'
  row 'installation + verification (pipe)' "$install"
  if [ "${3:-}" = recording ]; then
    row 'recording (less the pause and a verif.)' "$recording"
    printf '  %-38s %11s\n' 'recording x verification (pipe)' "$(ratio "$recording" "$verify_pipe")"
  fi
  row 'verification, transcript to a pipe' "$verify_pipe"
  row 'verification, pseudo-terminal' "$verify_pty"
  row 'read floor (cat of objects, data file)' "$t_floor"
  row 'cmp against copies' "$t_cmp"
  row 'sha256sum' "$t_sha"
  printf '  %-38s %8s KiB\n' 'peak memory, verification (pipe)' "$peak"
}

make_drive "$work/large" 20480 3000000 2600000 2788096
make_drive "$work/typical" 16384 40000 38000 55000
# Warm the page cache once so that every tool reads the same cached bytes.
cat $(objects "$work/large") $(objects "$work/typical") >/dev/null
report large "$work/large" recording
report typical "$work/typical"

# The large drive in disk containers: qemu-img converts its raw image to a qcow2 and to a
# dynamic VHD, and the verification from each (transcript to a pipe, best of five) is set
# against the same verification from the raw image. The aim is at most 1.5 x the raw time.
run_from() {
  local dir=$1 disk=$2 start end
  cd "$dir/run"
  rm -f "$dir/transcript.txt"
  now; start=$now
  KX_DRIVE_C="$disk" ./KX-SHW.EXE </dev/null >"$dir/transcript.txt"
  now; end=$now
  cd - >/dev/null
  elapsed "$start" "$end"
}

containers_report() {
  local dir=$1 raw qcow vhd
  qemu-img convert -O qcow2 "$dir/drive.img" "$dir/drive.qcow2"
  qemu-img convert -O vpc -o subformat=dynamic "$dir/drive.img" "$dir/drive.vhd"
  cat "$dir/drive.img" "$dir/drive.qcow2" "$dir/drive.vhd" >/dev/null
  sync
  raw=$(best 5 run_from "$dir" "$dir/drive.img")
  check_verified "$dir"
  qcow=$(best 5 run_from "$dir" "$dir/drive.qcow2")
  check_verified "$dir"
  vhd=$(best 5 run_from "$dir" "$dir/drive.vhd")
  check_verified "$dir"
  printf 'large drive in disk containers, verification (pipe)\n'
  printf '  raw image                          %9s ms\n' "$(ms "$raw")"
  printf '  qcow2                              %9s ms   %s x raw\n' "$(ms "$qcow")" "$(ratio "$qcow" "$raw")"
  printf '  dynamic VHD                        %9s ms   %s x raw\n' "$(ms "$vhd")" "$(ratio "$vhd" "$raw")"
}

containers_report "$work/large"

#!/usr/bin/env bash
# Times the program on two made-up DOS drives and compares it with cmp and sha256sum of the
# same objects, in one run: a large drive (about 8 MB of objects) and a typical one (a
# 512-byte boot sector and system files of about 40, 38 and 55 KB on a 16 MB volume, a size
# that mkfs.fat accepts for FAT16).
# Each verification, cmp and sha256sum time is the best of five runs.
#   bench/run.sh            builds build/ first, then measures
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
kx_ensure_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target KX-SHW.EXE pty_relay >/dev/null
program=$PWD/build/KX-SHW.EXE
relay=$PWD/build/bench/pty_relay  # the terminal: types the keys, reads and drops the output
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

now() { date +%s.%N; }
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
# prints the seconds taken.
run_program() {
  local dir=$1 mode=$2 keys=$3 start end
  start=$(now)
  if [ "$mode" = pty ]; then
    (cd "$dir/run" && printf '%s' "$keys" | KX_DRIVE_C="$dir/drive.img" TERM=xterm-256color \
      "$relay" ./KX-SHW.EXE)
  else
    (cd "$dir/run" && printf '%s' "$keys" | KX_DRIVE_C="$dir/drive.img" ./KX-SHW.EXE >"$dir/transcript.txt")
  fi
  end=$(now)
  elapsed "$start" "$end"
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

objects() { local d=$1/objects; echo "$d/BOOTSECT.DAT $d/IO.SYS $d/MSDOS.SYS $d/COMMAND.COM"; }

time_cmp() {
  local start end f
  start=$(now)
  for f in $(objects "$1"); do cmp "$f" "$f.copy"; done
  end=$(now)
  elapsed "$start" "$end"
}

time_sha() {
  local start end
  start=$(now)
  # shellcheck disable=SC2046
  sha256sum $(objects "$1") >/dev/null
  end=$(now)
  elapsed "$start" "$end"
}

check_verified() {
  local n
  n=$(grep -c 'Verified successfully!' "$1/transcript.txt" || true)
  [ "$n" -eq 4 ] || { echo "the verification did not verify all four objects:"; cat "$1/transcript.txt"; exit 1; }
}

report() {
  local name=$1 dir=$2 bytes
  bytes=$(cat $(objects "$dir") | wc -c)
  # The installation (pipe): a space starts it; it verifies at once in the same run, so the
  # recording alone is that run less a verification run.
  local install verify_pipe verify_pty t_cmp t_sha
  install=$(run_program "$dir" pipe ' ')
  check_verified "$dir"
  verify_pipe=$(best 5 run_program "$dir" pipe '')
  check_verified "$dir"
  verify_pty=$(best 5 run_program "$dir" pty '')
  t_cmp=$(best 5 time_cmp "$dir")
  t_sha=$(best 5 time_sha "$dir")
  printf '%s drive, %d bytes of objects\n' "$name" "$bytes"
  printf '  installation + verification (pipe) %9s ms\n' "$(ms "$install")"
  printf '  verification, transcript to a pipe %9s ms   %s x cmp\n' "$(ms "$verify_pipe")" "$(ratio "$verify_pipe" "$t_cmp")"
  printf '  verification, pseudo-terminal      %9s ms   %s x cmp\n' "$(ms "$verify_pty")" "$(ratio "$verify_pty" "$t_cmp")"
  printf '  cmp against copies                 %9s ms\n' "$(ms "$t_cmp")"
  printf '  sha256sum                          %9s ms   %s x cmp\n' "$(ms "$t_sha")" "$(ratio "$t_sha" "$t_cmp")"
}

make_drive "$work/large" 20480 3000000 2600000 2788096
make_drive "$work/typical" 16384 40000 38000 55000
# Warm the page cache once so that every tool reads the same cached bytes.
cat $(objects "$work/large") $(objects "$work/typical") >/dev/null
report large "$work/large"
report typical "$work/typical"

# The large drive in disk containers: qemu-img converts its raw image to a qcow2 and to a
# dynamic VHD, and the verification from each (transcript to a pipe, best of five) is set
# against the same verification from the raw image. The aim is at most 1.5 x the raw time.
run_from() {
  local dir=$1 disk=$2 start end
  start=$(now)
  (cd "$dir/run" && printf '' | KX_DRIVE_C="$disk" ./KX-SHW.EXE >"$dir/transcript.txt")
  end=$(now)
  elapsed "$start" "$end"
}

containers_report() {
  local dir=$1 raw qcow vhd
  qemu-img convert -O qcow2 "$dir/drive.img" "$dir/drive.qcow2"
  qemu-img convert -O vpc -o subformat=dynamic "$dir/drive.img" "$dir/drive.vhd"
  cat "$dir/drive.img" "$dir/drive.qcow2" "$dir/drive.vhd" >/dev/null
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

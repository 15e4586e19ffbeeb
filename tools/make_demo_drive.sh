#!/usr/bin/env bash
# Makes a demo DOS drive C:: a 32 MiB FAT16 disk image holding made-up IO.SYS, MSDOS.SYS
# (hidden, system, read-only, as DOS marks them) and COMMAND.COM. Their bytes are
# pseudo-random, made here from fixed seeds: they are no real DOS files.
#   tools/make_demo_drive.sh IMAGE          make the image (replacing an older one)
#   tools/make_demo_drive.sh IMAGE infect   change one byte of COMMAND.COM in the image
set -euo pipefail

image=${1:?usage: make_demo_drive.sh IMAGE [infect]}
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

made_up_file() {  # seed size name
  perl -e 'my ($seed, $size, $name) = @ARGV; srand($seed);
           my $bytes = "MADE-UP $name FOR THE DEMO " . join("", map { chr(int(rand(256))) } 1..$size);
           print substr($bytes, 0, $size);' "$1" "$2" "$3" >"$work/$3"
}

if [ "${2:-}" = infect ]; then
  mcopy -n -i "$image" ::COMMAND.COM "$work/COMMAND.COM"
  perl -e 'open(my $f, "+<", $ARGV[0]) or die; binmode $f; seek($f, 1000, 0); read($f, my $b, 1);
           seek($f, 1000, 0); print $f chr(ord($b) ^ 0xFF); close $f;' "$work/COMMAND.COM"
  mcopy -o -i "$image" "$work/COMMAND.COM" ::COMMAND.COM
  exit 0
fi

rm -f "$image"
mkfs.fat -C -F 16 -n DEMO-DRIVE "$image" 32768 >/dev/null
made_up_file 1 33430 IO.SYS
made_up_file 2 37394 MSDOS.SYS
made_up_file 3 47845 COMMAND.COM
for name in IO.SYS MSDOS.SYS COMMAND.COM; do
  mcopy -i "$image" "$work/$name" "::$name"
done
mattrib -i "$image" +h +s +r ::IO.SYS ::MSDOS.SYS

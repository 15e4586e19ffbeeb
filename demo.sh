#!/usr/bin/env bash
# Shows KESTAVORNILEX at work on a made-up DOS drive. Builds the program, makes demo/ with a
# FAT disk image as drive C: (made-up IO.SYS, MSDOS.SYS and COMMAND.COM, no real DOS files)
# and a copy of KX-SHW.EXE, and runs the program there: the first run installs, later runs
# verify.
#   ./demo.sh          run the program on the demo drive
#   ./demo.sh infect   change one byte of the demo COMMAND.COM, then run the check again
#                      (a second infect changes the byte back)
#   ./demo.sh reset    remove demo/ and start afresh with a first run
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  "" | infect | reset) ;;
  *) echo "usage: ./demo.sh [infect|reset]" >&2; exit 2 ;;
esac

. tools/packages.sh
kx_ensure_packages demo

# A build/ that test.sh made keeps its tests; a new one is the program alone.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build >/dev/null
else
  cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build build -j "$(nproc)" --target KX-SHW.EXE

if [ "${1:-}" = reset ]; then
  rm -rf demo
fi
mkdir -p demo
[ -f demo/drive-c.img ] || tools/make_demo_drive.sh demo/drive-c.img

# Bring the demo copy of the program up to date, keeping its read-only mark.
if ! cmp -s build/KX-SHW.EXE demo/KX-SHW.EXE; then
  readonly_mark=no
  if [ -f demo/KX-SHW.EXE ] && [ ! -w demo/KX-SHW.EXE ]; then readonly_mark=yes; fi
  rm -f demo/KX-SHW.EXE
  cp build/KX-SHW.EXE demo/KX-SHW.EXE
  [ "$readonly_mark" = no ] || chmod a-w demo/KX-SHW.EXE
fi

if [ "${1:-}" = infect ]; then
  if [ ! -f demo/KX-DAT.DAT ]; then
    echo "Nothing is installed yet: run ./demo.sh first, then ./demo.sh infect." >&2
    exit 1
  fi
  tools/make_demo_drive.sh demo/drive-c.img infect
fi

(cd demo && KX_DRIVE_C="$PWD/drive-c.img" ./KX-SHW.EXE)

# The program leaves the cursor where its last text ended, inside the table after an alarm;
# the notes below go under the whole screen.
[ ! -t 1 ] || printf '\033[24;1H'
[ "${1:-}" != infect ] || echo "One byte of C:\\COMMAND.COM on the demo drive was changed before this check."
echo "To simulate an infection, run ./demo.sh infect: it changes a byte of the demo COMMAND.COM and checks again."
echo "To start afresh, run ./demo.sh reset: it removes demo/ and installs anew."

#!/usr/bin/env bash
# Drive C: in a container whose library is not installed: the run must end at the boot sector
# with the line of a container that cannot be opened, as a damaged header does, and never
# crash. "Not installed" is made in a private mount namespace, where the library's file is
# covered by an empty one; where this system allows no such namespace the test is skipped.
#   missing_library_test.sh     with KX_PROGRAM (the program to test)
set -euo pipefail
export LC_ALL=C MTOOLS_SKIP_CHECK=1
: "${KX_PROGRAM:?the program to test}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-library-test.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
skip=77
if ! unshare --mount true 2>/dev/null; then
  echo "SKIPPED: no private mount namespace here"
  exit $skip
fi
for tool in mkfs.fat mcopy qemu-img; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: needs $tool, which is not installed"; exit $skip; }
done

mkdir run
for f in IO.SYS MSDOS.SYS COMMAND.COM; do head -c 20000 /dev/urandom >"$f"; done
mkfs.fat -C -F 12 drive.img 1440 >/dev/null
for f in IO.SYS MSDOS.SYS COMMAND.COM; do mcopy -i drive.img "$f" "::$f"; done
cp "$KX_PROGRAM" run/KX-SHW.EXE
(cd run && printf ' ' | KX_DRIVE_C="$work/drive.img" ./KX-SHW.EXE >install.txt)
[ -f run/KX-DAT.DAT ] || { echo "FAILED: no installation on the raw image" >&2; exit 1; }

failures=0
# check NAME QEMU_FORMAT LIBRARY: the container of that format, with LIBRARY hidden.
check() {
  local name=$1 format=$2 library=$3 file status=0 bad=0
  qemu-img convert -O "$format" drive.img "$name.disk"
  file=$(readlink -f "$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')")
  [ -f "$file" ] || { echo "FAILED: $library is not installed to be hidden" >&2; failures=$((failures + 1)); return; }
  (cd run && KX_DRIVE_C="$work/$name.disk" unshare --mount sh -c \
      'mount --bind /dev/null "$1" && exec ./KX-SHW.EXE </dev/null' sh "$file" >"../$name.txt" 2>&1) ||
    status=$?
  if [ "$status" -ge 128 ]; then
    echo "FAILED: $name without $library ended by signal $((status - 128))" >&2
    bad=1
  elif ! grep -aq "Required DOS file not found! Program aborted! See Users Manual!" "$name.txt"; then
    echo "FAILED: $name without $library did not end at the boot sector:" >&2
    cat -v "$name.txt" | tail -20 >&2
    bad=1
  fi
  # With the library present the same container verifies, so the line above came from the
  # missing library alone.
  (cd run && KX_DRIVE_C="$work/$name.disk" ./KX-SHW.EXE </dev/null >"../$name.present.txt" 2>&1) || true
  if [ "$(grep -ac "Verified successfully!" "$name.present.txt")" -ne 4 ]; then
    echo "FAILED: $name with $library present did not verify" >&2
    bad=1
  fi
  failures=$((failures + bad))
}
check vhd vpc libvhdi.so.1
check vmdk vmdk libvmdk.so.1
check vmdk-bfio vmdk libbfio.so.1
check qcow2 qcow2 libqcow.so.1
echo "$((4 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# Configures and builds the program where pkg-config knows none of the containers' readers, as
# on a system without their -dev packages: the configuration must succeed, say so in exactly
# one line, and the program must build.
#   build_without_readers.sh SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]
set -euo pipefail
source=$1 build=$2
shift 2
rm -rf "$build"
mkdir -p "$build/no-modules"
log=$build/configure.log
if ! PKG_CONFIG_LIBDIR=$build/no-modules PKG_CONFIG_PATH= \
    cmake -S "$source" -B "$build" -DBUILD_TESTING=OFF -DKX_CONTAINERS=AUTO "$@" >"$log" 2>&1; then
  cat "$log" >&2
  echo "FAILED: the configuration without the readers stopped" >&2
  exit 1
fi
notices=$(grep -c "^Disk containers (VHD, VMDK, qcow2): not built (their headers were not found" "$log" || true)
if [ "$notices" -ne 1 ]; then
  cat "$log" >&2
  echo "FAILED: the configuration said $notices times that the readers are not built" >&2
  exit 1
fi
cmake --build "$build" --target KX-SHW.EXE -j 4

#!/usr/bin/env bash
# Builds the program and runs every test, twice: a normal build in build/ and one under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/. Then the tests of the digest
# thread (the data layer's, and whole runs of large objects) once more under ThreadSanitizer,
# in build-tsan/. Installs what is missing on Debian when run as root.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
kx_ensure_packages

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build-asan -j "$jobs"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_THREAD_SANITIZE=ON \
  -DBUILD_TESTING=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target KX-SHW.EXE kx_data_tests kx_e2e_tests

status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs") || status=1
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" -R 'ObjectDigest|DeepSwap') || status=1
exit $status

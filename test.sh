#!/usr/bin/env bash
# Builds the program and runs every test, twice: a normal build in build/ and one under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/. Installs what is missing on
# Debian when run as root.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
kx_ensure_packages

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build-asan -j "$jobs"

status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs") || status=1
exit $status

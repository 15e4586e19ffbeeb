#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer for a bounded time: fuzz/run.sh SECONDS [TARGET...]
# The paths are absolute because a target may change its working directory.
# New inputs that raise coverage are kept in build-fuzz/new-corpus/<target>/; crashing inputs
# are written to build-fuzz/crashes/ and should be added to fuzz/corpus/<target without _fuzz>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
if ! command -v clang++ >/dev/null || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
  else
    echo "Install clang first:"; echo "  sudo apt-get install -y clang libclang-rt-14-dev"; exit 1
  fi
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"
mkdir -p build-fuzz/crashes
status=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/new-corpus/$t"
  echo "== $t for $seconds s"
  build-fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
    -artifact_prefix="$PWD/build-fuzz/crashes/$t-" \
    "$PWD/build-fuzz/new-corpus/$t" "$PWD/fuzz/corpus/${t%_fuzz}" 2>&1 | tail -n 4 || status=1
done
exit $status

#!/usr/bin/env bash
# Builds the program and shows it at work on a made-up DOS drive.
set -euo pipefail
cd "$(dirname "$0")"
echo "The demo is not there yet: it comes with the whole program."

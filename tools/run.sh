#!/usr/bin/env bash
# Builds the program and starts it on the simulated bench.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
exec ./build/kivota6 "$@"

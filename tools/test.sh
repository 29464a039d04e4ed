#!/usr/bin/env bash
# Builds everything and runs every test of the normal build. The sanitizer
# build and the fuzzers are in tools/robustness.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2

#!/usr/bin/env bash
# Builds the program and starts it on the simulated bench. Only the program
# and our device libraries are built (kivota6 depends on them), not the tests
# and benchmarks, so the window comes up soon on a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh kivota6
exec ./build/kivota6 "$@"

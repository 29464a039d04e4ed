#!/usr/bin/env bash
# Configures ./build and builds the targets given (everything when none is
# given): the program, its device libraries, its tests and benchmarks.
# Warnings are errors here, as in CI; a plain cmake configure leaves them
# warnings (KIVOTA_WERROR). The install prefix is /usr, the prefix of the
# Debian package that `cpack -G DEB` makes in ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOTA_WERROR=ON \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
if (($#)); then
  cmake --build build --target "$@"
else
  cmake --build build
fi

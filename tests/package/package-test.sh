#!/usr/bin/env bash
# Builds the Debian package from a build folder's install rules in a scratch
# folder, checks what it holds, validates its desktop entry and AppStream
# metadata, then installs the build into a staged tree (DESTDIR) and starts
# the program from there: --version, then on the offscreen platform until the
# window has painted and detected the simulated bench, which it must have
# loaded from the private library folder.
#
# Usage: package-test.sh BUILD_DIR VERSION LIBDIR CMAKE CPACK
#   LIBDIR is the library directory below the prefix (lib/x86_64-linux-gnu).
#   The device libraries the package must hold in LIBDIR/kivota6 are listed
#   in BUILD_DIR/packaging/device-libraries.txt.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
libdir=$3
cmake=$4
cpack=$5
mapfile -t device_libraries <"$build/packaging/device-libraries.txt"

scratch=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() {
  echo "ok: $*"
}

# ---- The package ---------------------------------------------------------------
(cd "$scratch" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out") \
  >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  echo "FAIL: cpack did not build the package" >&2
  exit 1
}
shopt -s nullglob
debs=("$scratch"/out/kivota6_*.deb)
shopt -u nullglob
((${#debs[@]} == 1)) || {
  cat "$scratch/cpack.log"
  echo "FAIL: expected one kivota6_*.deb, found ${#debs[@]}" >&2
  exit 1
}
deb=${debs[0]}
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = kivota6 ] && pass "package name" ||
  fail "package name is '$(dpkg-deb -f "$deb" Package)'"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && pass "version $version" ||
  fail "version is '$(dpkg-deb -f "$deb" Version)', not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Computed from the program's shared libraries, not written by hand.
for needed in libc6 libqt6widgets6 libstdc++6; do
  [[ $depends == *"$needed"* ]] && pass "depends on $needed" || fail "no dependency on $needed"
done
description=$(dpkg-deb -f "$deb" Description)
synopsis=$(head -n 1 <<<"$description")
first_long_line=$(sed -n '2s/^ *//p' <<<"$description")
if [ "$(wc -l <<<"$description")" -ge 3 ] && [ -n "$synopsis" ] &&
  [ "$first_long_line" != "$synopsis" ]; then
  pass "short and long description"
else
  fail "no synopsis and long description: $description"
fi

# Every file under /usr; the program, our libraries, the desktop entry, the
# icon, the metadata and the manual page among them.
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$scratch/contents"
outside=$(grep -v -e '^/$' -e '^/usr/' -e '^/usr$' "$scratch/contents" || true)
[ -z "$outside" ] && pass "nothing outside /usr" || fail "files outside /usr: $outside"
expected=(/usr/bin/kivota6
  /usr/share/applications/kivota6.desktop
  /usr/share/icons/hicolor/scalable/apps/kivota6.svg
  /usr/share/metainfo/com.tamsk.kivota6.metainfo.xml
  /usr/share/man/man1/kivota6.1.gz)
for lib in "${device_libraries[@]}"; do
  expected+=("/usr/$libdir/kivota6/$lib")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" "$scratch/contents" && pass "holds $file" || fail "lacks $file"
done

mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
if out=$(desktop-file-validate "$scratch/deb/usr/share/applications/kivota6.desktop" 2>&1) &&
  [ -z "$out" ]; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate: $out"
fi
if out=$(appstreamcli validate --no-net \
  "$scratch/deb/usr/share/metainfo/com.tamsk.kivota6.metainfo.xml" 2>&1); then
  pass "appstreamcli validate --no-net: $out"
else
  fail "appstreamcli validate --no-net: $out"
fi
zcat "$scratch/deb/usr/share/man/man1/kivota6.1.gz" | grep -q '^\.TH KIVOTA6 1 .*kivota6 '"$version" &&
  pass "manual page" || fail "the manual page is not kivota6(1) of version $version"
if readelf -d "$scratch/deb/usr/bin/kivota6" | grep -qE 'RPATH|RUNPATH'; then
  fail "the program carries a run path: $(readelf -d "$scratch/deb/usr/bin/kivota6" | grep -E 'RPATH|RUNPATH')"
else
  pass "no run path in the program"
fi

# ---- The program from a staged install tree -----------------------------------------
stage=$scratch/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log"
  echo "FAIL: cmake --install into a staged tree" >&2
  exit 1
}
program=$stage/usr/bin/kivota6
out=$("$program" --version 2>&1) && [ "$out" = "kivota6 $version" ] &&
  pass "--version: $out" || fail "--version printed '$out'"

mkdir -m 700 "$scratch/runtime"
mkdir "$scratch/work" "$scratch/config"
mkfifo "$scratch/commands"
(
  cd "$scratch/work"
  unset VELMIO_LIBRARY VELMIO_SIM_CONFIG
  exec env QT_QPA_PLATFORM=offscreen KIVOTA_TEST_HOOKS=1 \
    KIVOTA_AUTOMATION="$scratch/commands" VELMIO_SIM_JOURNAL="$scratch/journal" \
    XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" \
    KIVOTA_LOCK_DIR="$scratch/runtime" "$program" >"$scratch/stdout" 2>"$scratch/stderr"
) &
program_pid=$!

# Waits up to $2 seconds for a line matching $1 in the program's output.
wait_for_line() {
  local deadline=$((SECONDS + $2))
  until grep -q -- "$1" "$scratch/stdout"; do
    kill -0 "$program_pid" 2>/dev/null || return 1
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
send() {
  timeout 5 bash -c 'echo "$1" >"$2"' _ "$1" "$scratch/commands"
}

if wait_for_line '^first-paint ' 60; then
  pass "the staged program painted its window"
  sim="$stage/usr/$libdir/kivota6/libvelmio-sim.so"
  grep -qxF "kivota6: device library $sim (simulated bench)" "$scratch/stderr" &&
    pass "loaded the simulated bench from the private library folder" ||
    fail "did not load $sim; standard error: $(cat "$scratch/stderr")"
  # Detection ran on the loaded bench: both of its boards were found.
  detected=
  for _ in $(seq 50); do
    send "label DetectLabel"
    if wait_for_line '^label DetectLabel ' 2; then
      detected=$(grep '^label DetectLabel ' "$scratch/stdout" | tail -n 1)
      [[ $detected == *"Relays @ 0"*"A/D @ 1"* ]] && break
    fi
    sleep 0.2
  done
  [[ $detected == *"Relays @ 0"*"A/D @ 1"* ]] && pass "detected: $detected" ||
    fail "the simulated bench's boards were not detected: '$detected'"
  grep -q 'DeviceMask' "$scratch/journal" 2>/dev/null && pass "the bench journal shows detection" ||
    fail "the simulated bench's journal has no DeviceMask call"
  send quit || true
  status=0
  for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$program_pid" || status=$?
  program_pid=
  ((status == 0)) && pass "closed with status 0" || fail "ended with status $status"
else
  fail "the staged program did not paint its window; standard error: $(cat "$scratch/stderr")"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"

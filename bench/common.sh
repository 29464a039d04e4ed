# Sourced (not run) by the bench scripts that drive the program under Xvfb,
# run-cost.sh and screenshots.sh. Before sourcing, the script sets `tool`, its
# name in messages; it may set `keep=1` (before it exits) to leave its temp
# folder in place.
#
# A script makes its temp folder with make_work, writes its Python driver to
# $work/driver.py and runs it with run_driver. The driver imports
# kivota_driver.py from this folder; that module writes the driver's pid to
# $work/driver.pid and each launched program's pid to $work/NAME/pid, which is
# what cleanup needs for an interrupted run.
#
# shellcheck shell=bash disable=SC2154  # (tool: set by the sourcing script)

bench_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work=""
xvfb_job=""

need_tools() { # TOOL...: each is on PATH
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "$tool: $t is missing (bash tools/deps.sh)" >&2; exit 1; }
  done
}

need_build() { # BUILD: the program and the simulated device library are built there
  local f
  for f in "$1/kivota6" "$1/libvelmio-sim.so"; do
    [ -e "$f" ] || { echo "$tool: $f is missing; build first (cmake --build $1 --target kivota6 velmio-sim)" >&2; exit 1; }
  done
}

alive_as() { # PID NAME: the process lives and is that program
  [ -n "$1" ] && [ "$(cat "/proc/$1/comm" 2>/dev/null)" = "$2" ]
}

cleanup() {
  # Normally the driver has stopped the program and xvfb-run its server; this
  # is for an interrupted run. The driver is asked to stop first so that
  # xvfb-run can close its server as it ends.
  if [ -n "$xvfb_job" ] && kill -0 "$xvfb_job" 2>/dev/null; then
    local driver
    driver="$(cat "$work/driver.pid" 2>/dev/null || true)"
    alive_as "$driver" python3 && kill -TERM "$driver" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$xvfb_job" 2>/dev/null || break; sleep 0.2; done
  fi
  local f pid
  for f in "$work"/*/pid; do
    [ -e "$f" ] || continue
    pid="$(cat "$f")"
    alive_as "$pid" kivota6 && kill -KILL "$pid" 2>/dev/null || true
  done
  if ((${keep:-0})); then echo "$tool: kept $work" >&2; else rm -rf "$work"; fi
}

make_work() { # PREFIX: a new temp folder $work, cleaned up however the script ends
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

run_driver() { # ARG...: runs $work/driver.py ARG... under Xvfb; returns its status
  # In the background, so that a signal to the script reaches its traps at once.
  # kivota_driver.py is found in this folder, and no __pycache__ is left in it.
  PYTHONPATH="$bench_dir${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1 \
    xvfb-run -a -s "-screen 0 1920x1080x24" python3 "$work/driver.py" "$@" &
  xvfb_job=$!
  local status=0
  wait "$xvfb_job" || status=$?
  xvfb_job=""
  return "$status"
}

#!/usr/bin/env bash
# Screenshots of the window at its start size (client 785 x 513), taken
# under Xvfb on the simulated bench:
#   idle.png     the default schedule, nothing running
#   running.png  a run in progress, the timing table with its "V" column
#   halted.png   a run halted by a voltage fault (PS2 drops to 0 V three
#                seconds into the run), the relays opened again
#
#   bench/screenshots.sh [--build DIR] [--out DIR]
#
# --out defaults to docs/screenshots. Each program instance has its own temp
# folder (runtime folder for the single-instance lock, working folder,
# settings file, FIFO), removed on exit. The window is found by its class
# with xwininfo and cut out of a screenshot of the whole screen; without
# xwininfo, ImageMagick's import takes the window by its caption. Prints the
# labels' texts at each shot (line breaks written as \r and \n).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
tool=screenshots
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
build="$here/build"
out="$here/docs/screenshots"
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "screenshots: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

need_tools xvfb-run python3 import convert
need_build "$build"
mkdir -p "$out"
make_work kivota-shots

# The driver; launching and stopping the program, and talking to it, are in
# kivota_driver.py.
cat >"$work/driver.py" <<'PY'
import os, re, shutil, subprocess, sys, time
from kivota_driver import Program, begin

build, work, out = sys.argv[1:4]
begin(work)
LABELS = ["Label1", "Label6", "Label7", "LogCycleLabel", "Label8", "Label9", "DetectLabel",
          "Label2", "ViewLabel", "CountdownLabel", "DoneCycleLabel", "DoneAllLabel",
          "CompletedLabel", "Label4", "Label5", "ProcessReportLabel", "USBReportLabel"]

def launch(name, bench=None):
    """The program with the default settings (and bench, unless given), once
    its window has painted."""
    p = Program(build, work, name, bench=bench)
    if not p.wait_painted(30):
        raise SystemExit("screenshots: the window did not paint")
    return p

def window_geometry(pid):
    """Id and geometry (WxH+X+Y) of the program's top-level window, by class."""
    if not shutil.which("xwininfo"):
        return None
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "[^"]*": \("kivota6" "Kivota_6"\)\s+(\d+x\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
        if m and not m.group(2).startswith(("1x1", "3x3")):
            return m.group(1), "%s+%s+%s" % (m.group(2), m.group(3), m.group(4))
    return None

def shot(p, name):
    time.sleep(0.3)  # let the last repaint reach the server
    target = os.path.join(out, name)
    geometry = window_geometry(p.proc.pid)
    if geometry:
        whole = os.path.join(p.dir, "screen.png")
        subprocess.run(["import", "-window", "root", whole], check=True)
        subprocess.run(["convert", whole, "-crop", geometry[1], "+repage", "-strip", target],
                       check=True)
    else:
        subprocess.run(["import", "-window", "Dorvix Kivota 6 (simulated bench)", "-strip",
                        target], check=True)
    size = subprocess.run(["identify", "-format", "%wx%h", target], capture_output=True,
                          text=True).stdout
    print("%s (%s)" % (target, size))
    for label in LABELS:
        text = p.label(label)
        if text:
            print("  %-18s %s" % (label, text))

def settle(p):
    # The schedule correction after start-up takes well under this.
    time.sleep(2.0)

# Idle, then running, on the default bench.
p = launch("default")
settle(p)
shot(p, "idle.png")
p.send("click GoButton")
time.sleep(6.5)  # every relay of the default schedule has closed by second 5
shot(p, "running.png")
p.stop()

# Halted: PS2 fails three seconds into the run; the fault is seen half a
# second after the next relay write, then the relays are opened one a second.
p = launch("fault", bench="# PS2 drops to 0 V three seconds into the run.\n"
                          "fault at=3 channel=1 volts=0\n")
settle(p)
p.send("click GoButton")
end = time.monotonic() + 30
while True:
    text = p.label("ProcessReportLabel") or ""
    if "expected" in text and "Resetting" not in text:
        break
    if time.monotonic() > end:
        raise SystemExit("screenshots: no halt on the fault (report: %r)" % text)
    time.sleep(0.25)
shot(p, "halted.png")
p.stop()
PY

run_driver "$build" "$work" "$out"

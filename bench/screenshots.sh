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
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "screenshots: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

need_tools xvfb-run python3 import convert
need_build "$build"
mkdir -p "$out"
make_work kivota-shots

cat >"$work/driver.py" <<'PY'
import os, re, shutil, signal, subprocess, sys, threading, time

build, work, out = sys.argv[1:4]
with open(os.path.join(work, "driver.pid"), "w") as f:
    f.write("%d\n" % os.getpid())
LABELS = ["Label1", "Label6", "Label7", "LogCycleLabel", "Label8", "Label9", "DetectLabel",
          "Label2", "ViewLabel", "CountdownLabel", "DoneCycleLabel", "DoneAllLabel",
          "CompletedLabel", "Label4", "Label5", "ProcessReportLabel", "USBReportLabel"]

class Program:
    def __init__(self, name, bench=None):
        self.dir = os.path.join(work, name)
        for sub in ("runtime", "wd"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        self.fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(self.fifo)
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"),
                   KIVOTA_TEST_HOOKS="1", KIVOTA_AUTOMATION=self.fifo, QT_QPA_PLATFORM="xcb")
        env.pop("VELMIO_SIM_CONFIG", None)
        env.pop("VELMIO_SIM_JOURNAL", None)
        args = [os.path.join(build, "kivota6"),
                "--settings", os.path.join(self.dir, "settings.reg"),  # none yet: the defaults
                "--device-library", os.path.join(build, "libvelmio-sim.so")]
        if bench:
            path = os.path.join(self.dir, "bench")
            with open(path, "w") as f:
                f.write(bench)
            args += ["--bench", path]
        self.lines = []
        self.painted = threading.Event()
        self.proc = subprocess.Popen(args, cwd=os.path.join(self.dir, "wd"), env=env,
                                     stdout=subprocess.PIPE, text=True,
                                     stderr=open(os.path.join(self.dir, "stderr"), "w"))
        with open(os.path.join(self.dir, "pid"), "w") as f:
            f.write("%d\n" % self.proc.pid)
        threading.Thread(target=self._read, daemon=True).start()
        self.fd = None
        if not self.painted.wait(30):
            raise SystemExit("screenshots: the window did not paint")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))
            if line.startswith("first-paint "):
                self.painted.set()

    def send(self, command):
        if self.fd is None:
            self.fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        os.write(self.fd, (command + "\n").encode())

    def label(self, name, timeout=5.0):
        start = len(self.lines)
        self.send("label " + name)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for line in self.lines[start:]:
                if line.startswith("label %s" % name):
                    return line[len("label %s " % name):]
            time.sleep(0.02)
        return None

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.send("quit")
                self.proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        if self.fd is not None:
            os.close(self.fd)

running = []
def on_term(signum, frame):
    for p in running:
        if p.proc.poll() is None:
            p.proc.kill()
    sys.exit(1)
signal.signal(signal.SIGTERM, on_term)
signal.signal(signal.SIGINT, on_term)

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
p = Program("default")
running.append(p)
settle(p)
shot(p, "idle.png")
p.send("click GoButton")
time.sleep(6.5)  # every relay of the default schedule has closed by second 5
shot(p, "running.png")
p.stop()
running.remove(p)

# Halted: PS2 fails three seconds into the run; the fault is seen half a
# second after the next relay write, then the relays are opened one a second.
p = Program("fault", bench="# PS2 drops to 0 V three seconds into the run.\n"
                           "fault at=3 channel=1 volts=0\n")
running.append(p)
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
running.remove(p)
PY

run_driver "$build" "$work" "$out"

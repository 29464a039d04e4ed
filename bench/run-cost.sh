#!/usr/bin/env bash
# What a run costs the machine: the program on the simulated bench as shipped
# (its readings carry noise), under Xvfb, with a 1920 x 1080 client area and
# six channels, on two schedules: the default 15-minute cycle and a 20-second
# cycle.
#
#   bench/run-cost.sh [--build DIR] [--run-secs N] [--idle-secs N] [--starts N] [--out FILE]
#                     [--keep]
#   bench/run-cost.sh --headless [--build DIR] [--run-secs N] [--out FILE] [--keep]
#
# For each schedule, in one program instance, in this order:
#   - time from launch to the first painted window ("first-paint" hook),
#   - idle CPU once the schedule has settled (--idle-secs, 20 by default),
#   - CPU while a run is in progress (--run-secs, 60 by default; Start is
#     pressed through the automation FIFO),
#   - lateness of every relay write against the schedule, from the simulated
#     bench's journal,
#   - peak resident memory (VmHWM) just before quitting.
# --starts N adds N short launches that only time the first paint (the table
# then shows the median of all launches). Prints a markdown table; --out also
# writes it to FILE. Every run has its own temp folder (runtime folder for the
# single-instance lock, working folder for the CSV log, settings file,
# journal, FIFO), removed on exit unless --keep (for a look at the journal);
# the program is stopped if it is still running. Needs xvfb-run and python3
# (tools/deps.sh installs them).
#
# --headless measures a run without a window instead (kivota6 --headless, no
# X server, no display variable, standard error to a file as under a service
# manager, no bench journal): the same six channels on the 20-second cycle for
# --run-secs (600 by default), then SIGTERM. It reports the CPU over the run
# and the resident memory (VmRSS) sampled every 10 s: after the first minute,
# at the end, and the largest and smallest after the first minute.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
tool=run-cost
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
build="$here/build"
run_secs=60
idle_secs=20
starts=2
out=""
keep=0
headless=0
run_secs_given=0

usage() { sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; }
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --run-secs) run_secs="$2"; run_secs_given=1; shift 2 ;;
    --headless) headless=1; shift ;;
    --idle-secs) idle_secs="$2"; shift 2 ;;
    --starts) starts="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run-cost: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
case "$out" in ""|/*) ;; *) out="$PWD/$out" ;; esac

build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
revision="$(git -C "$here" describe --always --dirty 2>/dev/null || echo "no git")"
program="$build/kivota6 (${build_type:-unknown} build), sources at $revision"

if ((headless)); then
  ((run_secs_given)) || run_secs=600
  need_tools python3
  need_build "$build"
  make_work kivota-cost-headless
  cat >"$work/driver.py" <<'PY'
import os, subprocess, sys, time
import kivota_driver
from kivota_driver import HZ, begin, cpu_ticks

build, work, run_secs, out, program = sys.argv[1:6]
run_secs = float(run_secs)
begin(work)

CYCLE = 20
CHANNELS = [(k, 16 - k) for k in range(6)]  # as in the window's measurement
TOTAL = int(run_secs) + 3600                # the run outlasts the measurement
SAMPLE_SECS = 10.0

d = os.path.join(work, "headless")
for sub in ("runtime", "wd"):
    os.makedirs(os.path.join(d, sub), mode=0o700)
settings = os.path.join(d, "settings.reg")
with open(settings, "w", newline="") as f:
    f.write(kivota_driver.settings_text(CYCLE, TOTAL, CHANNELS))
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VELMIO_SIM_CONFIG",
                    "VELMIO_SIM_JOURNAL", "KIVOTA_TEST_HOOKS", "KIVOTA_AUTOMATION")}
env.update(XDG_RUNTIME_DIR=os.path.join(d, "runtime"), KIVOTA_LOCK_DIR=os.path.join(d, "runtime"))
errpath = os.path.join(d, "stderr")

class Launch:  # what kivota_driver's signal handler kills
    pass
p = Launch()
p.proc = subprocess.Popen([os.path.join(build, "kivota6"), "--headless", "--settings", settings,
                           "--device-library", os.path.join(build, "libvelmio-sim.so")],
                          cwd=os.path.join(d, "wd"), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=open(errpath, "w"))
kivota_driver.running.append(p)
pid = p.proc.pid
with open(os.path.join(d, "pid"), "w") as f:
    f.write("%d\n" % pid)

def rss_kb():
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

def stderr_text():
    with open(errpath) as f:
        return f.read()

end = time.monotonic() + 30
while "run started" not in stderr_text():
    if time.monotonic() > end or p.proc.poll() is not None:
        raise SystemExit("run-cost: the headless run did not start:\n" + stderr_text())
    time.sleep(0.05)
t0, c0 = time.monotonic(), cpu_ticks(pid)
samples = []  # (seconds since the start, VmRSS kB)
while True:
    now = time.monotonic() - t0
    samples.append((now, rss_kb()))
    if now >= run_secs:
        break
    time.sleep(max(0.01, min(SAMPLE_SECS, run_secs - now)))
t1, c1 = time.monotonic(), cpu_ticks(pid)
p.proc.send_signal(15)
status = p.proc.wait(30)
cpu = 100.0 * (c1 - c0) / HZ / (t1 - t0)
after_minute = [kb for t, kb in samples if t >= 60.0]
first = after_minute[0] if after_minute else samples[0][1]
last = samples[-1][1]
lines = stderr_text().splitlines()
cycles = sum(1 for l in lines if " completed; " in l)
cpu_model = kivota_driver.cpu_model()
with open("/proc/loadavg") as f:
    load = f.read().split()[0]
out_lines = [
    "Machine: %s, %d logical cores, kernel %s; load average %s at the end." % (
        cpu_model, os.cpu_count(), os.uname().release, load),
    "Program: %s, --headless, no display, standard error to a file; 6 channels, 20-second "
    "cycle, the simulated bench as shipped (readings with noise), no journal." % program,
    "",
    "| Figure | Measured | Goal | |",
    "|---|---|---|---|",
    "| CPU during a run without a window (one core) | %.2f %% (%d ticks in %.1f s, %d cycles) "
    "| <= 0.5 %% | %s |" % (cpu, c1 - c0, t1 - t0, cycles, "met" if cpu <= 0.5 else "**not met**"),
    "| Resident memory after the first minute -> at the end | %.1f -> %.1f MiB (%+d KiB; "
    "after the first minute min %.1f, max %.1f MiB) | within 1 MiB | %s |" % (
        first / 1024.0, last / 1024.0, last - first, min(after_minute or [first]) / 1024.0,
        max(after_minute or [first]) / 1024.0,
        "met" if abs(last - first) <= 1024 else "**not met**"),
    "",
    "Exit status after SIGTERM: %d (143 expected)." % status,
]
text = "\n".join(out_lines)
print(text)
if out:
    with open(out, "w") as f:
        f.write(text + "\n")
PY
  PYTHONPATH="$bench_dir${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1 \
    python3 "$work/driver.py" "$build" "$work" "$run_secs" "$out" "$program" &
  driver_job=$!
  wait "$driver_job"
  exit $?
fi

need_tools xvfb-run python3
need_build "$build"
make_work kivota-cost

# The driver; launching and stopping the program, and talking to it, are in
# kivota_driver.py.
cat >"$work/driver.py" <<'PY'
import os, re, statistics, sys, time
import kivota_driver
from kivota_driver import HZ, Program, begin, cpu_ticks

build, work, run_secs, idle_secs, starts, out, program = sys.argv[1:8]
begin(work)
run_secs, idle_secs, starts = float(run_secs), float(idle_secs), int(starts)

# Six channels of the default table: PSk closes at second k-1 and opens
# after second 17-k (nested windows, as the schedule rules want). Two cycles:
# the default 15 minutes, where the run line moves about a pixel a second, and
# 20 seconds, where it moves a pixel about every 21 ms.
SCHEDULES = [("15-minute", 900), ("20-second", 20)]
CHANNELS = [(k, 16 - k) for k in range(6)]
TOTAL = int(run_secs) + 3600  # the run outlasts the measurement
WIDTH, HEIGHT = 1920, 1080    # the client area: the whole screen

def settings_text(cycle, width, height):
    return kivota_driver.settings_text(cycle, TOTAL, CHANNELS, (width, height))

def run_delay_ns(pid):
    # Time the main thread spent ready to run but waiting for a CPU.
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[1])

def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])

def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None

def xvfb_pid():
    # Xvfb is our parent's (xvfb-run's) other child.
    parent = os.getppid()
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                s = f.read()
        except OSError:
            continue
        comm = s[s.index("(") + 1:s.rindex(")")]
        if comm == "Xvfb" and int(s.rsplit(")", 1)[1].split()[1]) == parent:
            return int(d)
    return None

def launch(name, cycle):
    """The program on the schedule with that cycle, its window's client area
    WIDTH x HEIGHT, with the simulated library's journal, once its window has
    painted."""
    p = Program(build, work, name, settings=settings_text(cycle, WIDTH, HEIGHT), journal=True)
    if not p.wait_painted(30.0):
        raise SystemExit("run-cost: the window did not paint within 30 s")
    return p

def settle(p, most=15.0):
    """Waits until the program has used no more than a tick in each of two
    one-second windows (the schedule correction timer has stopped)."""
    end = time.monotonic() + most
    quiet = 0
    while time.monotonic() < end and quiet < 2:
        a = cpu_ticks(p.pid); time.sleep(1.0); b = cpu_ticks(p.pid)
        quiet = quiet + 1 if b - a <= 1 else 0
    return quiet >= 2

def cpu_percent(p, secs):
    t0, c0 = time.monotonic(), cpu_ticks(p.pid)
    time.sleep(secs)
    t1, c1 = time.monotonic(), cpu_ticks(p.pid)
    return 100.0 * (c1 - c0) / HZ / (t1 - t0), c1 - c0, t1 - t0

# ---- journal --------------------------------------------------------------
LINE = re.compile(r"^(\d+\.\d+) (\w+) (.*)$")
def journal_writes(path):
    """Run start (the LoadAdcConfig that Start sends) and the relay writes after it."""
    start, writes = None, []
    with open(path) as f:
        for line in f:
            m = LINE.match(line.strip())
            if not m:
                continue
            t, call, rest = float(m.group(1)), m.group(2), m.group(3)
            if call == "LoadAdcConfig" and "status=0" in rest:
                start, writes = t, []
            elif call == "WriteOutputs" and start is not None and "status=0" in rest:
                writes.append((t, int(re.search(r"image=0x([0-9a-f]+)", rest).group(1), 16)))
    return start, writes

def image_at(cycle, t):
    c = t % cycle
    img = 255
    for k, (on, off) in enumerate(CHANNELS):
        if on <= c <= off:
            img &= ~(1 << k)
    return img

def scheduled_edges(cycle, until):
    """(second of the run, image after it) for every schedule edge up to until.
    A relay closes at its On second and opens just after its Off second."""
    edges, n = set(), 0
    while n * cycle <= until:
        for on, off in CHANNELS:
            edges.update(t for t in (n * cycle + on, n * cycle + off) if t <= until)
        n += 1
    return [(t, image_at(cycle, t + 1e-6)) for t in sorted(edges)]

def lateness(cycle, anchor, writes, last_time):
    """Each write against the schedule edge it carries out (the nearest edge
    with the same resulting image); anchor is second 0 of the run."""
    edges = scheduled_edges(cycle, last_time - anchor)
    result, unmatched, used = [], 0, set()
    for t, img in writes:
        rel = t - anchor
        best = None
        for i, (s, eimg) in enumerate(edges):
            if eimg == img and i not in used and abs(rel - s) < 0.5:
                if best is None or abs(rel - s) < abs(rel - edges[best][0]):
                    best = i
        if best is None:
            unmatched += 1
            continue
        used.add(best)
        result.append((rel - edges[best][0]) * 1000.0)
    missed = sum(1 for i, (s, _) in enumerate(edges) if i not in used and anchor + s < last_time - 0.5)
    return result, unmatched, missed

def tick_gaps(path, start, end):
    """Gaps between the run's ticks (one ScanVolts each), in seconds."""
    times = []
    with open(path) as f:
        for line in f:
            m = LINE.match(line.strip())
            if m and m.group(2) == "ScanVolts" and start <= float(m.group(1)) <= end:
                times.append(float(m.group(1)))
    return [b - a for a, b in zip(times, times[1:])]

def pct(values, q):
    v = sorted(values)
    if not v:
        return float("nan")
    k = (len(v) - 1) * q
    lo, hi = int(k), min(int(k) + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)

# ---- the measurement ------------------------------------------------------
def measure(name, cycle):
    """One launch on one schedule: its first paint, idle CPU once settled,
    CPU during a run of run_secs, the relay writes' lateness."""
    p = launch(name, cycle)
    r = {"name": name, "cycle": cycle, "startup": p.startup_ms(), "startup_cpu": p.paint_cpu_ms}
    r["settled"] = settle(p)
    r["idle_pct"], r["idle_ticks"], r["idle_wall"] = cpu_percent(p, idle_secs)
    xv = xvfb_pid()
    r["load0"] = loadavg()
    p.send("click GoButton")
    xv0 = cpu_ticks(xv) if xv else None
    wait0 = run_delay_ns(p.pid)
    r["run_pct"], r["run_ticks"], r["run_wall"] = cpu_percent(p, run_secs)
    r["wait_ms"] = (run_delay_ns(p.pid) - wait0) / 1e6
    r["load1"] = loadavg()
    r["xv_pct"] = 100.0 * (cpu_ticks(xv) - xv0) / HZ / r["run_wall"] if xv else None
    r["hwm_kb"] = status_kb(p.pid, "VmHWM")
    r["completed"] = p.label("CompletedLabel")
    r["report"] = p.label("ProcessReportLabel")
    r["usb"] = p.label("USBReportLabel")
    end_time = time.monotonic()
    p.stop()

    run_start, writes = journal_writes(p.journal)
    if not writes:
        raise SystemExit("run-cost: no relay writes in the %s run's journal; did Start work? (%s)"
                         % (name, r["report"]))
    # The journal's clock is the monotonic one; end_time too.
    first = writes[0][0]
    late_first, r["unmatched"], r["missed"] = lateness(cycle, first, writes, end_time)
    late_start, _, _ = lateness(cycle, run_start, writes, end_time)
    # The same edges both ways: the anchor's own edge is 0 by definition.
    r["late_first"], r["late_start"] = late_first[1:], late_start[1:]
    r["first_ms"] = (first - run_start) * 1000.0
    r["gaps"] = tick_gaps(p.journal, run_start, end_time)
    return r

runs = [measure(name, cycle) for name, cycle in SCHEDULES]
startup = [r["startup"] for r in runs]
startup_cpu = [r["startup_cpu"] for r in runs]
for i in range(starts):
    p = launch("start%d" % i, SCHEDULES[0][1])
    startup.append(p.startup_ms())
    startup_cpu.append(p.paint_cpu_ms)
    time.sleep(0.5)
    p.stop()

# ---- the report -----------------------------------------------------------
cpu_model = kivota_driver.cpu_model()
cores = os.cpu_count()
try:
    usable = len(os.sched_getaffinity(0))
except AttributeError:
    usable = cores

def row(name, value, goal, met):
    return "| %s | %s | %s | %s |" % (name, value, goal, "met" if met else "**not met**")

def late_text(late):
    return "%.1f / %.1f / %.1f ms (%d edges)" % (
        pct(late, .5), pct(late, .99), max(late) if late else float("nan"), len(late))

startup_med = statistics.median(startup)
out_lines = [
    "Machine: %s, %d logical cores (%d usable), kernel %s." % (
        cpu_model, cores, usable, os.uname().release),
    "Program: %s." % program,
    "Window %d x %d client on a 1920x1080x24 Xvfb screen; 6 channels; the simulated bench "
    "as shipped (readings with noise); per schedule idle %.0f s, then a run of %.0f s." % (
        WIDTH, HEIGHT, idle_secs, run_secs),
    "",
    "| Figure | Measured | Goal | |",
    "|---|---|---|---|",
]
for r in runs:
    out_lines.append(row("CPU during a run, %s cycle (one core)" % r["name"],
                         "%.2f %% (%d ticks in %.1f s)" % (r["run_pct"], r["run_ticks"], r["run_wall"]),
                         "<= 2 %", r["run_pct"] <= 2.0))
for r in runs:
    out_lines.append(row("Idle CPU, schedule settled (%s cycle)" % r["name"],
                         "%.2f %% (%d ticks in %.1f s)%s" % (
                             r["idle_pct"], r["idle_ticks"], r["idle_wall"],
                             "" if r["settled"] else ", did not settle"),
                         "<= 0.2 %", r["idle_pct"] <= 0.2))
for r in runs:
    out_lines.append(row("Relay-edge lateness p50 / p99 / max, %s cycle" % r["name"],
                         late_text(r["late_first"]), "p99 <= 16 ms", pct(r["late_first"], .99) <= 16.0))
out_lines += [
    row("Launch to first paint", "%.0f ms (median of %d: %s)" % (
        startup_med, len(startup), ", ".join("%.0f" % s for s in startup)),
        "<= 300 ms", startup_med <= 300.0),
    row("Peak resident memory (VmHWM)", "%.1f MiB" % (max(r["hwm_kb"] for r in runs) / 1024.0),
        "-", True).replace("| met |", "| - |"),
    "",
    "Lateness is measured from the first relay write of the run (taken as second 0 of "
    "the schedule); the 15-minute cycle's edges within the run are those of its first "
    "%.0f seconds." % run_secs,
]
for r in runs:
    gaps = r["gaps"]
    # A tick moves the clocks by at most 0.1 s; the rest of a longer gap is
    # lost to the run, and the schedule falls behind the wall clock by as much.
    lost_ms = sum(max(0.0, g - 0.1) for g in gaps) * 1000.0
    out_lines.append(
        "%s cycle: from the run's own second 0 (the A/D configuration that Start sends) the "
        "lateness is %s; the first write came %.1f ms after it. Ticks: %d, gap p50 %.1f / "
        "p99 %.1f / max %.1f ms; %d gaps over 100 ms lost %.0f ms of run time. The main "
        "thread waited %.0f ms for a CPU during the run; load average %.1f at Start, %.1f "
        "at the end. Xvfb's own CPU during the run: %s. Run state at the end: \"%s\"; "
        "report \"%s\"; device \"%s\". Unmatched writes %d, missed edges %d." % (
            r["name"], late_text(r["late_start"]), r["first_ms"], len(gaps) + 1,
            pct(gaps, .5) * 1000, pct(gaps, .99) * 1000, max(gaps) * 1000,
            sum(1 for g in gaps if g > 0.1), lost_ms, r["wait_ms"], r["load0"], r["load1"],
            "%.2f %%" % r["xv_pct"] if r["xv_pct"] is not None else "?",
            r["completed"], r["report"], r["usb"], r["unmatched"], r["missed"]))
out_lines.append("CPU time to the first paint: %s ms (per launch)." % ", ".join(
    "%.0f" % c for c in startup_cpu))
text = "\n".join(out_lines)
print(text)
if out:
    with open(out, "w") as f:
        f.write(text + "\n")
PY

run_driver "$build" "$work" "$run_secs" "$idle_secs" "$starts" "$out" "$program"

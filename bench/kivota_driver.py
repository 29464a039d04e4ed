"""Launches and drives the program for the bench scripts (run-cost.sh,
screenshots.sh), whose Python drivers import this module.

Each launch has its own folder under the script's temp folder: a runtime
folder (XDG_RUNTIME_DIR, and KIVOTA_LOCK_DIR for the single-instance lock), a working folder (for
the CSV log), the settings file, an optional bench file for the simulated
device library, an optional journal of the library's calls, the automation
FIFO, the program's stderr and its pid (for the script's cleanup trap). The
program runs with its test hooks on, so that it prints "first-paint NS" once
its window has painted and answers "label NAME" on the FIFO with
"label NAME TEXT" on its stdout.
"""
import os, signal, struct, subprocess, sys, threading, time

HZ = os.sysconf("SC_CLK_TCK")

# The programs launched and not yet stopped; on_term kills them.
running = []


def begin(work):
    """Writes this driver's pid where the calling script's cleanup trap looks
    for it, and makes SIGTERM and SIGINT kill the running programs."""
    with open(os.path.join(work, "driver.pid"), "w") as f:
        f.write("%d\n" % os.getpid())
    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)


def on_term(signum, frame):
    for p in running:
        if p.proc.poll() is None:
            p.proc.kill()
    sys.exit(1)


def settings_text(cycle, total, channels, place=None):
    """A settings file for the program: a cycle and an overall time in seconds,
    channels as (On, Off) pairs at 5 V +- 0.1 V, and the window's client size
    (width, height) at 0, 0 when place is given."""
    def dword(v): return "dword:%08x" % v
    def real(v): return "hex:" + ",".join("%02x" % b for b in struct.pack("<d", v))
    vals = [("ViewCycles", dword(2)), ("RepeatCycleSecs", dword(cycle)),
            ("CountdownTotalSecs", dword(total)), ("LogDivisor", dword(1)),
            ("CustomerStr", '"Bench"'), ("RefNumStr", '"cost"'), ("PSCount", dword(len(channels)))]
    for k, (on, off) in enumerate(channels):
        n = "PS%d" % (k + 1)
        vals += [(n + ".On", dword(on)), (n + ".Off", dword(off)),
                 (n + ".TarV", real(5.0)), (n + ".TolV", real(0.1))]
    if place is not None:
        vals += [("Loc.dX", dword(place[0])), ("Loc.dY", dword(place[1])),
                 ("Loc.X", dword(0)), ("Loc.Y", dword(0))]
    lines = ["REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\Software\\Tamsk\\Kivota_6\\1.0]"]
    lines += ['"%s"=%s' % kv for kv in vals]
    return "\r\n".join(lines) + "\r\n"


def cpu_model():
    """The processor's model name, for the reports."""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "?"


def cpu_ticks(pid):
    """User and system CPU time of a process so far, in clock ticks (HZ a second)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


class Program:
    """One launch of the program, in the folder work/name.

    settings: the settings file's text; without it the file is left missing
    and the program starts with its defaults. bench: the simulated bench's
    text (faults and such), passed with --bench. journal: have the simulated
    library write its journal to self.journal."""

    def __init__(self, build, work, name, settings=None, bench=None, journal=False):
        self.dir = os.path.join(work, name)
        for sub in ("runtime", "wd"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        self.settings = os.path.join(self.dir, "settings.reg")
        if settings is not None:
            with open(self.settings, "w", newline="") as f:  # line ends as given
                f.write(settings)
        self.fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(self.fifo)
        self.journal = os.path.join(self.dir, "journal") if journal else None
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"),
                   KIVOTA_LOCK_DIR=os.path.join(self.dir, "runtime"),
                   KIVOTA_TEST_HOOKS="1", KIVOTA_AUTOMATION=self.fifo, QT_QPA_PLATFORM="xcb")
        env.pop("VELMIO_SIM_CONFIG", None)
        env.pop("VELMIO_SIM_JOURNAL", None)
        if self.journal:
            env["VELMIO_SIM_JOURNAL"] = self.journal
        args = [os.path.join(build, "kivota6"), "--settings", self.settings,
                "--device-library", os.path.join(build, "libvelmio-sim.so")]
        if bench is not None:
            path = os.path.join(self.dir, "bench")
            with open(path, "w") as f:
                f.write(bench)
            args += ["--bench", path]

        self.lines = []          # the program's stdout so far
        self.first_paint = None  # the first paint, on the monotonic clock (ns)
        self.paint_cpu_ms = None  # CPU time the program had used by then
        self.painted = threading.Event()
        self.fd = None           # the FIFO's write end, opened on the first send
        self.launch_ns = time.monotonic_ns()
        self.proc = subprocess.Popen(args, cwd=os.path.join(self.dir, "wd"), env=env,
                                     stdout=subprocess.PIPE, text=True,
                                     stderr=open(os.path.join(self.dir, "stderr"), "w"))
        self.pid = self.proc.pid
        running.append(self)
        with open(os.path.join(self.dir, "pid"), "w") as f:
            f.write("%d\n" % self.pid)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self.lines.append(line)
            if line.startswith("first-paint ") and self.first_paint is None:
                self.first_paint = int(line.split()[1])
                try:
                    self.paint_cpu_ms = cpu_ticks(self.pid) * 1000.0 / HZ
                except OSError:
                    self.paint_cpu_ms = float("nan")
                self.painted.set()

    def wait_painted(self, timeout=30.0):
        """True once the window has painted, False if it has not within timeout seconds."""
        return self.painted.wait(timeout)

    def startup_ms(self):
        """Launch to first paint, in ms (once wait_painted has said yes)."""
        return (self.first_paint - self.launch_ns) / 1e6

    def send(self, command):
        """Writes a command line (e.g. "click GoButton") to the automation FIFO."""
        if self.fd is None:
            # The program holds the FIFO open for reading, so this does not block.
            self.fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        os.write(self.fd, (command + "\n").encode())

    def label(self, name, timeout=5.0):
        """The text of the label (or other control) called name, None if the
        program has not answered within timeout seconds."""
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
        """Asks the program to quit, kills it if it has not within 10 s."""
        if self.proc.poll() is None:
            try:
                self.send("quit")
                self.proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        if self in running:
            running.remove(self)

#pragma once
// A run without a window (kivota6 --headless): the stored setup run from
// start to end by the same bench session the window drives, with progress,
// faults and a summary on standard error and the outcome in the exit status.
// For benches in a rack with no screen, runs started over SSH and runs under
// a service manager.

#include "app/CommandLine.h"
#include "run/BenchSession.h"

// What the command line says about the run itself.
struct HeadlessOptions {
  FaultPolicy OnFault = FaultPolicy::Stop;
  bool Quiet = false;
};

// The session's environment and the run's options.
struct HeadlessEnv : BenchSessionEnv {
  HeadlessOptions Run;
};

// Needs a QCoreApplication (and no more). Reads the INI and settings files,
// finds the boards and, when the schedule is valid and both boards are
// there, runs the setup on the application's event loop until the run has
// ended with its relays open. Returns the exit status: kUsageExitCode when
// the run could not start (nothing was switched), else as ExitStatusOf.
// SIGINT and SIGTERM end the run as End does, while this runs.
int RunHeadless(HeadlessEnv env);

#pragma once
// The texts a run without a window writes on standard error: the progress
// line a terminal redraws in place, the plain lines a service manager's
// journal keeps, and the summary at the end. Pure functions of what the
// session shows, so that they are tested without a run.

#include "model/Setup.h"

#include <array>
#include <cstdint>
#include <string>

struct DeviceState;
struct RunState;

// Where the run stands, as the progress texts need it.
struct ProgressSnapshot {
  enum class Stage : uint8_t {
    Running,
    OpeningRelays, // halted or ending, the relays being opened one a second
    Halted,        // halted with the relays open
  };
  Stage Now = Stage::Running;
  int32_t TotalSecs = 0;   // the run's overall time
  int32_t LeftSecs = 0;    // whole seconds of it left
  int32_t ElapsedSecs = 0; // whole seconds of the overall clock
  int32_t CyclesCompleted = 0;
  int32_t Channels = 1;      // channels in use, 1 to 8
  uint32_t RelayImage = 255; // bit i set = relay i open
  std::array<double, kChannelCount> Volts{};
};

ProgressSnapshot SnapshotOf(const SetupState &setup, const RunState &run,
                            const DeviceState &devices, bool halted, bool recovering);

// The line a terminal shows, at most width - 1 characters (so that it never
// wraps and can be redrawn in place): time left, cycle, channels closed,
// readings, a progress bar.
std::string ProgressLine(const ProgressSnapshot &now, int width);

// The plain line of a completed cycle (without its time stamp).
std::string CycleLine(const ProgressSnapshot &now);

// A line for the journal: "yyyy-MM-dd HH:mm:ss " and the text.
std::string Stamped(const std::string &stamp, const std::string &text);

// How a run without a window ended.
enum class RunEnd : uint8_t {
  ByItself,    // at its overall time
  FaultStop,   // a voltage fault with --on-fault stop
  Interrupted, // SIGINT
  Terminated,  // SIGTERM
  HungUp,      // SIGHUP: the terminal or the SSH connection went away
};

struct RunSummary {
  RunEnd End = RunEnd::ByItself;
  int32_t RunSecs = 0;   // the overall clock when the run ended
  int32_t TotalSecs = 0; // the overall time set
  int64_t WallSecs = 0;  // from Start to the end, halts and recovery included
  int32_t Cycles = 0;
  uint64_t Records = 0;
  uint64_t Faults = 0;
  std::string LogFile;    // empty: no record was written
  std::string LogWaiting; // the log writer's summary of records that wait
};

// The summary's lines, each ended by "\n".
std::string SummaryText(const RunSummary &summary);

// 0 only for a run that ended by itself with no fault; 3 for a fault (a run
// that went on past its faults ended with them); 128 + the signal.
int ExitStatusOf(const RunSummary &summary);

/*
 * Turns the state of a run into text and an exit status. SnapshotOf copies what is needed from the
 * setup, run and device state into a ProgressSnapshot; ProgressLine and CycleLine then format that
 * copy through StateText and Percent, so both show the same figures. The end of a run takes a
 * separate path, from a RunSummary to SummaryText and ExitStatusOf. No state is kept between calls
 * and nothing is written out here: the caller chooses when to take a snapshot and where the text
 * goes.
 */
#include "app/HeadlessProgress.h"

#include "app/CommandLine.h"
#include "device/DeviceState.h"
#include "run/RunState.h"
#include "support/TimeText.h"

#include <algorithm>
#include <csignal>

namespace {

// Narrower than this the bar tells nothing; the line is cut instead.
constexpr int kMinBarCells = 10;

// Counts the clear bits among the low Channels bits; higher bits are ignored. Image 0xFA with 4
// channels has low bits 1010, so relays 0 and 2 are closed and the result is 2.
int ClosedCount(const ProgressSnapshot &now) {
  int closed = 0;
  for (int i = 0; i < now.Channels; ++i)
    closed += (now.RelayImage & (1u << i)) == 0;
  return closed;
}

// Padded, each reading keeps its place on a line redrawn in place, and so
// does the bar after them.
std::string Readings(const ProgressSnapshot &now, bool padded) {
  constexpr size_t kReadingWidth = 5; // -0.01, 12.34
  std::string text = "V";
  for (int i = 0; i < now.Channels; ++i) {
    const std::string reading = FloatToFixedText(now.Volts[static_cast<size_t>(i)], 2);
    text += " ";
    // "1.50" gets one leading space; a reading longer than the width is not cut and pushes the
    // rest along.
    if (padded && reading.size() < kReadingWidth)
      text += std::string(kReadingWidth - reading.size(), ' ');
    text += reading;
  }
  return text;
}

// Time left, cycle, channels closed and readings, as both kinds of line
// show them.
std::string StateText(const ProgressSnapshot &now, bool padded) {
  std::string text;
  switch (now.Now) {
  case ProgressSnapshot::Stage::Running:
    break;
  case ProgressSnapshot::Stage::OpeningRelays:
    text = "opening relays, ";
    break;
  case ProgressSnapshot::Stage::Halted:
    text = "halted, ";
    break;
  }
  // The cycle shown is the one in progress, hence the + 1.
  text += SecsToText(std::max(now.LeftSecs, 0), 2) + " left, cycle " +
          std::to_string(now.CyclesCompleted + 1) + ", closed " + std::to_string(ClosedCount(now)) +
          "/" + std::to_string(now.Channels) + ", " + Readings(now, padded);
  return text;
}

int Percent(const ProgressSnapshot &now) {
  if (now.TotalSecs <= 0)
    return 0;
  // The product is made in 64 bits, as 100 times the seconds can overflow 32. Division rounds
  // down, so 3599 of 3600 s shows 99 and 100 appears only at the full time.
  const int64_t pct = int64_t{100} * std::clamp(now.ElapsedSecs, 0, now.TotalSecs) / now.TotalSecs;
  return static_cast<int>(pct);
}

std::string Duration(int64_t secs) {
  return SecsToText(static_cast<int32_t>(std::clamp<int64_t>(secs, 0, INT32_MAX)), 2);
}

} // namespace

ProgressSnapshot SnapshotOf(const SetupState &setup, const RunState &run,
                            const DeviceState &devices, bool halted, bool recovering) {
  ProgressSnapshot now;
  // Recovering is tested first, so it wins when both flags are set.
  now.Now = recovering ? ProgressSnapshot::Stage::OpeningRelays
            : halted   ? ProgressSnapshot::Stage::Halted
                       : ProgressSnapshot::Stage::Running;
  now.TotalSecs = setup.CountdownTotalSecs;
  now.LeftSecs = run.OverallLeftSecs;
  // Clamped while still a double, because converting one outside the integer's range is undefined.
  // The fraction is dropped: 59.9 gives 59.
  now.ElapsedSecs = static_cast<int32_t>(std::clamp(run.OverallClock, 0.0, 2147483647.0));
  now.CyclesCompleted = run.CyclesCompleted;
  now.Channels = ChannelsInUse(setup);
  now.RelayImage = devices.RelayState;
  for (size_t i = 0; i < now.Volts.size(); ++i)
    now.Volts[i] = run.AdcVolts[i];
  return now;
}

std::string ProgressLine(const ProgressSnapshot &now, int width) {
  const int pct = Percent(now);
  const std::string state = StateText(now, true) + "  ";
  // " nn%", the number right-aligned in three places.
  std::string tail(pct < 10 ? 3 : pct < 100 ? 2 : 1, ' ');
  tail += std::to_string(pct);
  tail += '%';
  // Takes off the spare last column, the texts and the two brackets. With width 80, a state of 70
  // and a tail of 5, room is 2; the bar still gets 10 cells and the 87 characters are cut to 79
  // below.
  const int room = width - 1 - static_cast<int>(state.size() + tail.size()) - 2;
  const int cells = std::max(room, kMinBarCells);
  const int filled =
      now.TotalSecs <= 0
          ? 0
          : static_cast<int>(int64_t{cells} * std::clamp(now.ElapsedSecs, 0, now.TotalSecs) /
                             now.TotalSecs);
  std::string line = state + "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(cells - filled), '.') + "]" + tail;
  if (width >= 1 && static_cast<int>(line.size()) > width - 1)
    line.resize(static_cast<size_t>(width - 1));
  return line;
}

std::string CycleLine(const ProgressSnapshot &now) {
  return "cycle " + std::to_string(now.CyclesCompleted) + " completed; " + StateText(now, false) +
         " (" + std::to_string(Percent(now)) + "%)";
}

std::string Stamped(const std::string &stamp, const std::string &text) {
  return stamp + " " + text;
}

std::string SummaryText(const RunSummary &s) {
  std::string how;
  switch (s.End) {
  case RunEnd::ByItself:
    how = "ended by itself at its overall time";
    break;
  case RunEnd::FaultStop:
    how = "stopped on a voltage fault";
    break;
  case RunEnd::Interrupted:
    how = "ended by SIGINT";
    break;
  case RunEnd::Terminated:
    how = "ended by SIGTERM";
    break;
  case RunEnd::HungUp:
    how = "ended by SIGHUP";
    break;
  }
  std::string text = "Run " + how + ".\n";
  text += "  run time:  " + Duration(s.RunSecs) + " of " + Duration(s.TotalSecs) + " (" +
          Duration(s.WallSecs) + " on the clock, halts included)\n";
  text += "  cycles:    " + std::to_string(s.Cycles) + " completed\n";
  text += "  records:   " + std::to_string(s.Records) + " written\n";
  text += "  faults:    " + std::to_string(s.Faults) + "\n";
  text +=
      "  log file:  " + (s.LogFile.empty() ? std::string("none (no record was due)") : s.LogFile) +
      "\n";
  // The writer's text may lack its final newline, so one is added only where needed.
  if (!s.LogWaiting.empty()) {
    text += s.LogWaiting;
    if (text.back() != '\n')
      text += '\n';
  }
  return text;
}

// A signal outranks faults: a run with faults ended by SIGINT (2) still returns 130, following the
// shell's convention.
int ExitStatusOf(const RunSummary &summary) {
  switch (summary.End) {
  case RunEnd::Interrupted:
    return 128 + SIGINT;
  case RunEnd::Terminated:
    return 128 + SIGTERM;
  case RunEnd::HungUp:
    return 128 + SIGHUP;
  case RunEnd::FaultStop:
    return kFaultExitCode;
  case RunEnd::ByItself:
    break;
  }
  return summary.Faults == 0 ? 0 : kFaultExitCode;
}

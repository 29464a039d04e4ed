// The run state machine of the bench session, without a window: Start, Pause,
// End, Reset, Resume, the relay recovery that waits before them, detection,
// retried relay writes, failed scans and the log records of a run. Each test
// is a scenario, a list of steps with what must hold after each; a fake relay
// and A/D board, a counter that moves only when told (in steps of 1/64 s, so
// that every clock value is exact) and the log on a disk in memory.
//
// After every step the state a window would show from the signals alone must
// be the session's state: a change the session did not announce is caught
// wherever it happens.
#include "FakeBoards.h"
#include "TestLogFakeFiles.h"

#include "device/DeviceState.h"
#include "platform/Counter.h"
#include "run/BenchSession.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Plays scripted runs against a TBenchSession and checks it after each step. A scenario is a list
// of steps, each a label and a function on the test fixture; the fixture owns the session with its
// counter and disk, and keeps a second copy of the session's state fed by signals. Play builds the
// session, does the steps in order and calls a check in between. The scenarios are run twice, once
// driven by hand and once with the session's own timers. Steps that look at writes or signals see
// what came since the last look, so the order of the steps counts.
constexpr int64_t kFreq = int64_t{1} << 20;
// At 2^20 ticks a second, 1/64 s is exactly 16384 ticks, so advancing the counter loses nothing
// and sums such as 33 * kTick can be compared with the clocks to 1e-9.
constexpr double kTick = 1.0 / 64; // about the timer's 15 ms, exact in binary

// Follows the process report's text while the relays are still being opened after a halt, and is
// gone once the last one is open.
const QString kTail = QStringLiteral("\r\n(Resetting relays first...)");
const QString kStopped = QStringLiteral("Stopped. Click Reset or Resume to clear this.");
const QString kStopping = QStringLiteral("Stopping...");
const char *const kLogName = "Log 2026.12.15.csv";
const char *const kHeader =
    R"("Date","Time","Customer","Reference Number","PS1 Set","PS1 Read","PS2 Set","PS2 Read",)"
    R"("PS3 Set","PS3 Read","PS4 Set","PS4 Read","PS5 Set","PS5 Read","PS6 Set","PS6 Read",)"
    R"("PS7 Set","PS7 Read","PS8 Set","PS8 Read","Time Set","Time Left")";

// Takes the list of channels out of their band, for example "PS1, expected 5V, got 0V"; several
// are joined by semicolons in channel order.
QString FaultText(const char *faults) {
  return QString::fromLatin1(faults) +
         QStringLiteral(". Click Reset or Resume to clear this fault.");
}

std::string Num(double x) {
  return QString::number(x, 'g', 10).toStdString();
}

const char *PhaseName(RunPhase phase) {
  switch (phase) {
  case RunPhase::Idle:
    return "Idle";
  case RunPhase::Running:
    return "Running";
  case RunPhase::Halted:
    return "Halted";
  }
  return "?";
}

// The order of the members matters: Session is declared after the folder, the counter and the
// disk, so it is destroyed before them, and it uses them through its environment. Boards refers to
// one object shared by the whole program, which is why SetUp replaces its content before each
// test.
class SessionRig : public testing::Test {
public:
  QTemporaryDir Dir;
  TManualCounter Counter{kFreq};
  const int64_t StartTicks = Counter.Ticks;
  // Local time follows the counter from this moment on.
  QDateTime Base{QDate(2026, 12, 15), QTime(14, 5, 9)};
  FakeLogDisk Disk;
  FakeBoards &Boards = FakeBoards::State();
  std::unique_ptr<TBenchSession> Session;

  // What a window that only listens would show.
  std::string ShownState;
  std::vector<std::string> StatesShown; // every state announced, in order
  uint32_t ShownRelays = 0;
  QString ShownProcess, ShownDevice;
  QString LastFault;
  std::vector<std::string> Events; // runStarted, faultRaised, runEnded, cycleCompleted
  // How far Signals and Writes have looked into Events and into the board's list of writes. Both
  // move forward at each look, so an entry is compared once.
  size_t EventsChecked = 0;
  size_t WritesChecked = 0;

  TBenchSession &S() { return *Session; }

  // Phase, and whether recovery runs and Reset/Resume may be pressed.
  std::string Describe() const {
    // The words come in a fixed order and the scenarios compare the whole text, so "Halted
    // recovering" also says that Reset and Resume are not offered.
    std::string text = PhaseName(Session->Phase());
    if (Session->Recovering())
      text += " recovering";
    if (Session->HaltClearable())
      text += " clearable";
    return text;
  }

  // A hand-driven session never starts its timers; one that is not keeps
  // them (they never fire here: no event loop runs) for a look at them.
  void Make(bool handDriven = true) {
    BenchSessionEnv env;
    env.SettingsPath = Dir.filePath(QStringLiteral("Kivota_6.reg")).toStdString();
    env.IniPath = Dir.filePath(QStringLiteral("Kivota_6.ini")).toStdString();
    env.Devices = &FakeBoards::Api();
    env.Counter = &Counter;
    // Multiplies before dividing to keep whole milliseconds: one tick of 1/64 s is 16384 * 1000 /
    // 1048576 = 15 ms, with the fraction dropped. The loss does not add up, since the time is
    // worked out from StartTicks afresh. Base is read at each call, so a step can move the local
    // clock by changing Base.
    env.LocalNow = [this] { return Base.addMSecs((Counter.Ticks - StartTicks) * 1000 / kFreq); };
    env.LogFiles = std::make_unique<FakeLogFiles>(Disk);
    env.HandDriven = handDriven;
    Session = std::make_unique<TBenchSession>(std::move(env));
    // The signals are connected before SettleView and Redetect, so that changes made while
    // starting, such as the recovery of relays found closed, are heard like later ones.
    Listen();
    // As the program starts: the view settles, then the boards are found.
    Session->SettleView();
    Session->Redetect();
  }

  void ExpectShownIsTrue() {
    // Ready is compared along with the described state, because whether Start is available can
    // change without a change of phase.
    EXPECT_EQ(ShownState, Describe() + (Session->Ready() ? " ready" : ""))
        << "a state change went unannounced";
    EXPECT_EQ(ShownRelays, Session->Devices().RelayState) << "a relay change went unannounced";
    EXPECT_EQ(ShownProcess, Session->ProcessReport());
    EXPECT_EQ(ShownDevice, Session->DeviceReport());
    // A bit of the relay image is 1 for an open relay and 0 for a closed one, PS1 in bit 0: 0xFF
    // is all open, 0xFE has PS1 closed, 0xC0 has PS1 to PS6 closed. The image is cut to the eight
    // lines of the board.
    EXPECT_EQ(Boards.Lines, Session->Devices().RelayState & 0xFFu)
        << "the session's relay image is not the board's";
  }

protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // Boards is a reference, so this assignment overwrites the shared object with a fresh one;
    // statuses, voltages and writes of the test before would otherwise carry over.
    Boards = FakeBoards();
    for (int i = 0; i < 16; ++i)
      Boards.SetVolts(i, 5.0); // every default target
    // The log's date and time fields in a known short date and separator.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  }
  void TearDown() override {
    // The session goes first, while the boards, counter and disk it uses still exist and the
    // test's locale is still set.
    Session.reset();
    QLocale::setDefault(SavedLocale);
  }

private:
  // A default-constructed QLocale takes the default locale of that moment. The fixture is
  // constructed before SetUp sets en_US, so this holds the locale to put back.
  QLocale SavedLocale;

  // The phase is taken at the moment of the signal. A signal sent before the state has changed
  // thus gives a different text, such as "runEnded Running" instead of "runEnded Idle".
  void Note(const char *name) {
    std::string text = std::string(name) + " " + PhaseName(Session->Phase());
    if (Session->Recovering())
      text += " recovering";
    Events.push_back(text);
  }

  void Listen() {
    TBenchSession *s = Session.get();
    // Signals tell of changes, so the copies start from the session's present values; without this
    // the first comparison could fail on values that never changed.
    ShownState = Describe() + (s->Ready() ? " ready" : "");
    ShownRelays = s->Devices().RelayState;
    ShownProcess = s->ProcessReport();
    ShownDevice = s->DeviceReport();
    QObject::connect(s, &TBenchSession::stateChanged, s, [this, s] {
      ShownState = Describe() + (s->Ready() ? " ready" : "");
      StatesShown.push_back(ShownState);
    });
    QObject::connect(s, &TBenchSession::relaysChanged, s,
                     [this, s] { ShownRelays = s->Devices().RelayState; });
    // Detection reads the relays from the board and may find them different, so the shown relay
    // state is refreshed on this signal too.
    QObject::connect(s, &TBenchSession::detectionChanged, s,
                     [this, s] { ShownRelays = s->Devices().RelayState; });
    QObject::connect(s, &TBenchSession::processReportChanged, s,
                     [this](const QString &text) { ShownProcess = text; });
    QObject::connect(s, &TBenchSession::deviceReportChanged, s,
                     [this](const QString &text) { ShownDevice = text; });
    QObject::connect(s, &TBenchSession::runStarted, s, [this] { Note("runStarted"); });
    QObject::connect(s, &TBenchSession::runEnded, s, [this] { Note("runEnded"); });
    QObject::connect(s, &TBenchSession::faultRaised, s, [this](const QString &text) {
      LastFault = text;
      Note("faultRaised");
    });
    QObject::connect(s, &TBenchSession::cycleCompleted, s, [this, s] {
      // The count is added to the name, as in "cycleCompleted 1 Running", so that a scenario can
      // tell the cycles apart. The string built here lives until Note returns.
      Note(("cycleCompleted " + std::to_string(s->Run().CyclesCompleted)).c_str());
    });
  }
};

// The diagram's drag is the operator's edit, to be saved; its correction step
// is shown but saved only with the edit that made it necessary.
TEST_F(SessionRig, AnAdjustmentIsShownButNotMarkedAsAChangeToSave) {
  Make();
  Session->MutableSetup().SettingsDirty = false;
  int shown = 0;
  QObject::connect(Session.get(), &TBenchSession::setupChanged, Session.get(),
                   [&shown] { ++shown; });

  Session->AdjustSchedule([](SetupState &setup) { setup.ViewSpanSecs = 1000; });
  EXPECT_EQ(Session->Setup().ViewSpanSecs, 1000);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(Session->Setup().SettingsDirty);

  // The function's return value says whether it changed anything. On false neither setupChanged
  // nor the dirty flag follows. The function given to AdjustSchedule returns nothing, so it has no
  // such way to report that it left the setup alone.
  Session->EditSchedule([](SetupState &) { return false; }); // nothing changed
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(Session->Setup().SettingsDirty);
  Session->EditSchedule([](SetupState &setup) {
    setup.Channels[0].Off = 17;
    return true;
  });
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(Session->Setup().SettingsDirty);
}

// ---- the steps of a scenario ---------------------------------------------------

struct Step {
  std::string What;
  std::function<void(SessionRig &)> Do;
};
using Steps = std::vector<Step>;

// The left list is a copy, so shared beginnings such as kFaultAndRecovery and kReadings stay as
// they are and can start several scenarios.
Steps operator+(Steps a, const Steps &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Scenario {
  std::string Name;
  Steps Script;
  std::function<void(FakeBoards &)> Boards = nullptr; // before the session finds them
};

// -- setup and board state

Step Cycle(int32_t cycleSecs, int32_t totalSecs) {
  return {"cycle " + std::to_string(cycleSecs) + " s, run " + std::to_string(totalSecs) + " s",
          [=](SessionRig &r) {
            // Writes straight into the setup instead of using SetRepeatCycle, then lets the view
            // settle: a changed cycle can move the view, and Start is refused while the view span
            // still moves.
            r.S().MutableSetup().RepeatCycleSecs = cycleSecs;
            r.S().MutableSetup().CountdownTotalSecs = totalSecs;
            r.S().SettleView();
          }};
}
Step Volts(int channel, double volts) {
  return {"PS" + std::to_string(channel + 1) + " reads " + Num(volts) + " V",
          [=](SessionRig &r) { r.Boards.SetVolts(channel, volts); }};
}
Step FailWrites(int count, uint32_t status) {
  return {
      "the next " + std::to_string(count) + " relay writes fail with " + std::to_string(status),
      [=](SessionRig &r) { r.Boards.WriteStatuses.assign(static_cast<size_t>(count), status); }};
}
Step WritesSucceed() {
  return {"relay writes succeed", [](SessionRig &r) { r.Boards.WriteStatuses.clear(); }};
}
Step FailScans(uint32_t status, double leftInBuffer) {
  return {"scans fail with " + std::to_string(status) + ", leaving " + Num(leftInBuffer),
          [=](SessionRig &r) {
            r.Boards.ScanStatus = status;
            // Besides the status, the buffer gets a known value, so that a reading taken from a
            // failed scan in spite of its status would show up.
            r.Boards.LibraryVolts.fill(leftInBuffer);
          }};
}
Step ScansSucceed() {
  return {"scans succeed", [](SessionRig &r) { r.Boards.ScanStatus = 0; }};
}
Step Act(const char *what, std::function<void(SessionRig &)> action) {
  return {what, std::move(action)};
}

// -- the operator's commands

Step Start() {
  return {"Start", [](SessionRig &r) { r.S().Start(); }};
}
Step StartRefused() {
  return {"Start, refused", [](SessionRig &r) { EXPECT_FALSE(r.S().Start()); }};
}
Step Pause() {
  return {"Pause", [](SessionRig &r) { r.S().Pause(); }};
}
Step End() {
  return {"End", [](SessionRig &r) { r.S().End(); }};
}
Step Reset() {
  return {"Reset", [](SessionRig &r) { r.S().Reset(); }};
}
Step Resume() {
  return {"Resume", [](SessionRig &r) { r.S().Resume(); }};
}
Step Redetect() {
  return {"Redetect", [](SessionRig &r) { r.S().Redetect(); }};
}

// -- time

Step Tick(double dt = kTick) {
  return {"a tick " + Num(dt) + " s later", [=](SessionRig &r) {
            // The counter moves before Tick is called, since the session works out the time passed
            // from the counter. A dt above 0.1 s does not reach the run's clocks in full: the step
            // of one tick is capped at 0.1 s.
            r.Counter.AdvanceSecs(dt);
            r.S().Tick();
          }};
}
Step Ticks(double secs) {
  return {"ticks for " + Num(secs) + " s", [=](SessionRig &r) {
            const auto n = std::llround(secs / kTick);
            for (long long i = 0; i < n; ++i) {
              r.Counter.AdvanceSecs(kTick);
              r.S().Tick();
            }
          }};
}
// Ticks until the overall clock reaches overall, or the run stops moving.
Step RunUntil(double overall) {
  return {"run until " + Num(overall) + " s", [=](SessionRig &r) {
            // The run also stops this loop by ending, halting or starting a recovery, which lets a
            // scenario give a time beyond the run's end. The guard ends it after 1000000 ticks,
            // 15625 s, should the clock stand still. The clock is compared before the tick, so the
            // loop leaves after the first tick that reaches overall.
            for (int guard = 0; guard < 1000000 && r.S().Phase() == RunPhase::Running &&
                                !r.S().Recovering() && r.S().Run().OverallClock < overall;
                 ++guard) {
              r.Counter.AdvanceSecs(kTick);
              r.S().Tick();
            }
          }};
}
// Recovery steps, one a second.
Step Recover(int steps) {
  return {std::to_string(steps) + " recovery step(s)", [=](SessionRig &r) {
            for (int i = 0; i < steps; ++i) {
              // Moves the counter without a Tick, as the recovery timer fires on its own. Recovery
              // leaves the time of the last tick alone, so the next tick that counts sees these
              // seconds as well, and the cap of 0.1 s shows.
              r.Counter.AdvanceSecs(1.0);
              r.S().RecoverStep();
            }
          }};
}

// One recovery step at this very moment.
Step RecoverNow() {
  return {"a recovery step", [](SessionRig &r) { r.S().RecoverStep(); }};
}

// -- expectations

Step State(const char *described) {
  return {std::string("expect ") + described,
          [=](SessionRig &r) { EXPECT_EQ(r.Describe(), described); }};
}
Step Pending(PendingAction action) {
  return {"expect a pending action", [=](SessionRig &r) {
            EXPECT_EQ(static_cast<int>(r.S().Devices().Pending), static_cast<int>(action));
          }};
}
// The relay images written since the last look, in order.
Step Writes(std::vector<uint32_t> images) {
  return {"expect relay writes", [=](SessionRig &r) {
            const std::vector<uint32_t> since(r.Boards.Written.begin() +
                                                  static_cast<ptrdiff_t>(r.WritesChecked),
                                              r.Boards.Written.end());
            // The mark moves before the comparison, so one wrong look does not make the following
            // ones fail as well. An empty list states that nothing was written since.
            r.WritesChecked = r.Boards.Written.size();
            EXPECT_EQ(since, images);
          }};
}
// The signals among runStarted, faultRaised, runEnded and cycleCompleted
// since the last look, each with the state it was emitted in.
Step Signals(std::vector<std::string> events) {
  return {"expect signals", [=](SessionRig &r) {
            const std::vector<std::string> since(
                r.Events.begin() + static_cast<ptrdiff_t>(r.EventsChecked), r.Events.end());
            r.EventsChecked = r.Events.size();
            EXPECT_EQ(since, events);
          }};
}
Step Process(QString text) {
  return {"expect the process report", [=](SessionRig &r) {
            EXPECT_EQ(r.S().ProcessReport().toStdString(), text.toStdString());
          }};
}
Step Device(QString text) {
  return {"expect the device report", [=](SessionRig &r) {
            EXPECT_EQ(r.S().DeviceReport().toStdString(), text.toStdString());
          }};
}
Step Fault(QString text) {
  // LastFault keeps the text of the latest faultRaised, while the process report can be replaced
  // or emptied later.
  return {"expect the fault signal's text",
          [=](SessionRig &r) { EXPECT_EQ(r.LastFault.toStdString(), text.toStdString()); }};
}
Step Clocks(double cycle, double overall) {
  return {"expect cycle clock " + Num(cycle) + ", overall clock " + Num(overall),
          [=](SessionRig &r) {
            EXPECT_NEAR(r.S().Run().CycleClock, cycle, 1e-9);
            EXPECT_NEAR(r.S().Run().OverallClock, overall, 1e-9);
          }};
}
Step Left(int32_t secs) {
  return {"expect " + std::to_string(secs) + " s left",
          [=](SessionRig &r) { EXPECT_EQ(r.S().Run().OverallLeftSecs, secs); }};
}
Step Progress(int32_t secs) {
  return {"expect progress " + std::to_string(secs),
          [=](SessionRig &r) { EXPECT_EQ(r.S().ProgressSecs(), secs); }};
}
Step Cycles(int32_t n) {
  return {"expect " + std::to_string(n) + " cycles completed",
          [=](SessionRig &r) { EXPECT_EQ(r.S().Run().CyclesCompleted, n); }};
}
Step Reading(int channel, double volts) {
  return {"expect PS" + std::to_string(channel + 1) + "'s reading " + Num(volts),
          [=](SessionRig &r) { EXPECT_NEAR(r.S().Run().AdcVolts[channel], volts, 1e-9); }};
}
Step ConfigCalls(int n) {
  return {"expect " + std::to_string(n) + " A/D configurations",
          [=](SessionRig &r) { EXPECT_EQ(r.Boards.ConfigCalls, n); }};
}
Step Faults(uint64_t n) {
  return {"expect " + std::to_string(n) + " faults",
          [=](SessionRig &r) { EXPECT_EQ(r.S().FaultCount(), n); }};
}
// When the cycle and the run will be done, seen from now.
Step DoneIn(int cycleSecs, int overallSecs) {
  return {"expect the cycle done in " + std::to_string(cycleSecs) + " s, the run in " +
              std::to_string(overallSecs) + " s",
          [=](SessionRig &r) {
            const QDateTime now = r.S().LocalNow();
            EXPECT_EQ(r.S().CycleDoneAt(), now.addSecs(cycleSecs));
            EXPECT_EQ(r.S().OverallDoneAt(), now.addSecs(overallSecs));
          }};
}
Step NeverShownClearable() {
  return {"expect Reset and Resume never offered", [](SessionRig &r) {
            // Looks through the states announced since the session was made, not just the present
            // one: "clearable" for a moment between the last relay's opening and the end of the
            // run would be caught.
            for (const std::string &shown : r.StatesShown)
              EXPECT_EQ(shown.find("clearable"), std::string::npos) << shown;
          }};
}
// The lines of a log file after its header.
void ExpectLogFile(const FakeLogDisk &disk, const std::string &name,
                   const std::vector<std::string> &lines) {
  // An empty list means that the file does not exist; a file with just a header would fail here.
  if (lines.empty()) {
    EXPECT_EQ(disk.Names.count(name), 0u) << "a log file without records";
    return;
  }
  std::vector<std::string> expected{kHeader};
  expected.insert(expected.end(), lines.begin(), lines.end());
  std::vector<std::string> got;
  const std::string text = disk.Text(name);
  size_t start = 0;
  // Each pass takes the text up to the next CR LF and goes on behind it. If the last line was
  // ended properly, start finishes at the end of the text; what is left otherwise is reported
  // below.
  for (size_t eol; (eol = text.find("\r\n", start)) != std::string::npos; start = eol + 2)
    got.push_back(text.substr(start, eol - start));
  EXPECT_EQ(start, text.size()) << "a line without its CR LF";
  EXPECT_EQ(got, expected);
}

// The records counted and the day's log file.
Step LogRecords(std::vector<std::string> lines) {
  return {"expect the log's records", [=](SessionRig &r) {
            // RecordsWritten counts for the session, while the lines are those of one file, so
            // this fits runs that stay within one day. The run across midnight uses LogFile, which
            // leaves the count out.
            EXPECT_EQ(r.S().RecordsWritten(), lines.size());
            ExpectLogFile(r.Disk, kLogName, lines);
          }};
}
Step LogFile(std::string name, std::vector<std::string> lines) {
  return {"expect the records in " + name,
          [=](SessionRig &r) { ExpectLogFile(r.Disk, name, lines); }};
}

// One record line: the date and time, empty identity texts unless given, the
// six channels in use as Set and Read pairs, two unused channels and the
// times set and left.
std::string RecordOn(const char *date, const char *time, const std::vector<const char *> &pairs,
                     const char *left, const char *identity = R"("","")",
                     const char *set = "0:01:40") {
  // identity holds both quoted fields with the comma between them. Four empty fields for PS7 and
  // PS8 follow the six pairs, so that with date, time, identity and the two times a line has the
  // header's 22 fields.
  std::string line = std::string(date) + "," + time + "," + identity;
  for (const char *field : pairs)
    line += std::string(",") + field;
  return line + ",,,,," + set + "," + left;
}
// The default time set, 0:01:40, is the 100 s of Cycle(20, 100); runs of another length pass their
// own.
std::string Record(const char *time, const std::vector<const char *> &pairs, const char *left,
                   const char *identity = R"("","")", const char *set = "0:01:40") {
  return RecordOn("12/15/26", time, pairs, left, identity, set);
}

class SessionScenario : public SessionRig, public testing::WithParamInterface<Scenario> {
protected:
  // Plays the scenario, with a look after every step.
  void Play(bool handDriven, const std::function<void()> &afterEach) {
    const Scenario &scenario = GetParam();
    // The boards are prepared before Make, because Make ends with a detection that reads them and
    // may start a recovery.
    if (scenario.Boards)
      scenario.Boards(Boards);
    Make(handDriven);
    int index = 0;
    for (const Step &step : scenario.Script) {
      SCOPED_TRACE("step " + std::to_string(++index) + ": " + step.What);
      step.Do(*this);
      afterEach();
      // An ASSERT leaves just the function it stands in, here the step or the check. Without this
      // test the scenario would go on after a fatal failure.
      if (HasFatalFailure())
        return;
    }
  }
};

TEST_P(SessionScenario, Runs) {
  Play(true, [this] { ExpectShownIsTrue(); });
}

// The same scenario with the session's own timers: the tick timer runs
// exactly while a run is active, the recovery timer exactly while the relays
// are being recovered.
TEST_P(SessionScenario, TimersFollowTheState) {
  QTimer *tickTimer = nullptr;
  QTimer *recoverTimer = nullptr;
  // The timers are looked up in the first check because Play makes the session, so they do not
  // exist before. They are told apart by their interval; if both had the same one, a pointer would
  // stay null and the assertion would stop the test. Later checks reuse the pointers kept outside
  // the lambda.
  Play(false, [&] {
    if (!tickTimer) {
      const QList<QTimer *> timers = Session->findChildren<QTimer *>();
      ASSERT_EQ(timers.size(), 2);
      for (QTimer *timer : timers)
        (timer->interval() == TBenchSession::kTickMs ? tickTimer : recoverTimer) = timer;
      ASSERT_TRUE(tickTimer && recoverTimer);
      ASSERT_EQ(recoverTimer->interval(), TBenchSession::kRecoverMs);
    }
    EXPECT_EQ(tickTimer->isActive(), Session->RunActive());
    EXPECT_EQ(recoverTimer->isActive(), Session->Recovering());
  });
}

// GoogleTest finds PrintTo by argument-dependent lookup and uses it in its messages; without it a
// Scenario would be printed as raw bytes.
void PrintTo(const Scenario &scenario, std::ostream *out) {
  *out << scenario.Name;
}

std::string ScenarioName(const testing::TestParamInfo<Scenario> &info) {
  return info.param.Name;
}

// ---- start, fault, recovery, Reset and Resume -------------------------------------

// A run of 20 s cycles whose six channels are all closed and settled at 6 s;
// PS2 and PS4 then read out of their band. The relays open one a second,
// highest first, and only then may the halt be cleared.
const Steps kFaultAndRecovery = {
    Cycle(20, 100),
    State("Idle"),
    Start(),
    State("Running"),
    Signals({"runStarted Running"}),
    ConfigCalls(1),
    Clocks(0, 0),
    DoneIn(20, 100),
    Left(100),
    RunUntil(6.0),
    Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0}),
    Clocks(6, 6),
    Left(94),
    Progress(6),
    State("Running"),
    Volts(1, 4.75),
    Volts(3, 5.5),
    Tick(),
    State("Halted recovering"),
    Pending(PendingAction::Halt),
    Signals({"faultRaised Halted recovering"}),
    Fault(FaultText("PS2, expected 5V, got 4.75V; PS4, expected 5V, got 5.5V")),
    Process(FaultText("PS2, expected 5V, got 4.75V; PS4, expected 5V, got 5.5V") + kTail),
    Faults(1),
    Writes({}),
    // The run stands entirely still while the relays open: no scan either.
    Volts(1, 5.0),
    Ticks(2.0),
    Clocks(6 + kTick, 6 + kTick),
    Reading(1, 4.75),
    Writes({}),
    Recover(1),
    Writes({0xE0}),
    State("Halted recovering"),
    Reset(),
    Resume(),
    Pause(),
    State("Halted recovering"),
    Clocks(6 + kTick, 6 + kTick),
    Recover(4),
    Writes({0xF0, 0xF8, 0xFC, 0xFE}),
    State("Halted recovering"),
    // The tick timer goes on beside the recovery timer, doing nothing.
    Ticks(1.0),
    RecoverNow(),
    Writes({0xFF}),
    State("Halted clearable"),
    Pending(PendingAction::None),
    Process(FaultText("PS2, expected 5V, got 4.75V; PS4, expected 5V, got 5.5V")),
    RecoverNow(),
    Writes({}),
    Signals({}),
};

// Resume and Reset both restart the cycle at 0. Resume keeps the overall clock, 6 + 1/64 s in the
// first scenario, while Reset sets it to 0 but keeps the count of cycles completed. In the last
// scenario the first two recovery steps fail to write, so the third writes 0xF8 for the same
// relay: a failed write does not move on to the next one.
const Scenario kRecoveryScenarios[] = {
    {"FaultRecoveryThenResumeKeepsTheCountdown",
     kFaultAndRecovery +
         Steps{
             Resume(),
             State("Running"),
             Clocks(0, 6 + kTick),
             Progress(6),
             Process(QString()),
             Device(QString()),
             // The ticks during recovery left the last tick's
             // time alone: the first tick after is capped, 7 s
             // after the last tick that counted.
             Tick(),
             Clocks(0.1, 6 + kTick + 0.1),
             Writes({0xFE}),
             Left(94),
             Cycles(0),
             Signals({}),
         }},
    {"FaultRecoveryThenResetRestartsTheCountdown", kFaultAndRecovery +
                                                       Steps{
                                                           Reset(),
                                                           State("Running"),
                                                           Clocks(0, 0),
                                                           Progress(0),
                                                           Process(QString()),
                                                           Tick(),
                                                           Clocks(0.1, 0.1),
                                                           Writes({0xFE}),
                                                           Left(100),
                                                           Signals({}),
                                                       }},
    {"FaultInTheSecondCycleResetKeepsTheCycleCount",
     {Cycle(20, 100), Start(), RunUntil(26.0), Cycles(1), Volts(0, 0.0), Tick(),
      State("Halted recovering"), Fault(FaultText("PS1, expected 5V, got 0V")), Recover(6),
      State("Halted clearable"), Reset(), Clocks(0, 0), Cycles(1), Tick(), Left(100),
      Signals(
          {"runStarted Running", "cycleCompleted 1 Running", "faultRaised Halted recovering"})}},
    {"FailedRelayWriteDuringRecoveryIsRetriedOnTheNextStep",
     {Cycle(20, 100), Start(), RunUntil(3.75), Writes({0xFE, 0xFC, 0xF8, 0xF0}), Volts(2, 6.0),
      Tick(), State("Halted recovering"), FailWrites(2, 6), Recover(1), Writes({}),
      Device(QStringLiteral("Error 6 writing to relays(will retry).")), State("Halted recovering"),
      Recover(1), Writes({}), Recover(1), Writes({0xF8}), Recover(3), Writes({0xFC, 0xFE, 0xFF}),
      State("Halted clearable"), Process(FaultText("PS3, expected 5V, got 6V")),
      // Nothing but Reset, Resume, a start or an end clears a device error.
      Device(QStringLiteral("Error 6 writing to relays(will retry).")), Resume(), Device(QString()),
      State("Running")}},
};
INSTANTIATE_TEST_SUITE_P(Recovery, SessionScenario, testing::ValuesIn(kRecoveryScenarios),
                         ScenarioName);

// ---- Pause -------------------------------------------------------------------------

const Scenario kPauseScenarios[] = {
    {"PauseWithRelaysClosedWaitsForRecovery",
     {Cycle(20, 100), Start(), RunUntil(3.0), Writes({0xFE, 0xFC, 0xF8, 0xF0}), Pause(),
      State("Halted recovering"), Pending(PendingAction::Halt), Process(kStopped + kTail),
      Signals({"runStarted Running"}), Pause(), State("Halted recovering"),
      Process(kStopped + kTail), Resume(), Reset(), State("Halted recovering"), Clocks(3, 3),
      Recover(3), Writes({0xF8, 0xFC, 0xFE}), State("Halted recovering"), Recover(1),
      Writes({0xFF}), State("Halted clearable"), Process(kStopped),
      // Halted ticks read the boards and nothing else moves.
      Volts(3, 7.5), Ticks(1.0), Reading(3, 7.5), Clocks(3, 3), Writes({}), Progress(3),
      DoneIn(17, 97), Resume(), State("Running"), Clocks(0, 3),
      // The halted ticks kept the last tick's time: no capped step now.
      Tick(), Clocks(kTick, 3 + kTick), Writes({0xFE}), Left(97), Signals({})}},
    {"PauseWithRelaysOpenHaltsAtOnce",
     {Cycle(20, 100), Start(), RunUntil(17.0),
      Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF}), Pause(),
      State("Halted clearable"), Pending(PendingAction::None), Process(kStopped),
      Signals({"runStarted Running"}),
      // Start does nothing while a run is halted.
      Start(), State("Halted clearable"), ConfigCalls(1), Signals({}),
      Act("the relay board closes PS1 and Redetect is pressed",
          [](SessionRig &r) {
            const QString detected = r.S().DetectionReport();
            // Clears PS1's line behind the session's back. Redetect during a halted run must do
            // nothing, so neither the relay image nor the report may change.
            r.Boards.Lines = 0xFE;
            r.S().Redetect();
            EXPECT_EQ(r.S().Devices().RelayState, 0xFFu) << "detection ran during a run";
            EXPECT_EQ(r.S().DetectionReport(), detected);
            // Puts the line back before the step ends; otherwise the check after the step would
            // find the board and the session's image different.
            r.Boards.Lines = 0xFF;
          }),
      End(), State("Idle"), Signals({"runEnded Idle"}), Process(QString()), Progress(0),
      Writes({})}},
    {"PauseWhileIdleOrTwiceChangesNothing", {Cycle(20, 100),    Pause(),
                                             State("Idle"),     Process(QString()),
                                             Start(),           RunUntil(17.0),
                                             Reset(),           Resume(),
                                             State("Running"),  Clocks(17, 17),
                                             Progress(17),      Pause(),
                                             Pause(),           State("Halted clearable"),
                                             Process(kStopped), Reset(),
                                             State("Running"),  Clocks(0, 0),
                                             Progress(0),       Process(QString())}},
};
// In the first scenario the pause at 3 s finds PS1 to PS4 closed, 0xF0, so four recovery steps go
// by before Reset and Resume are offered; at 17 s the relays are open again and the pause halts at
// once. At 3 s the cycle is due in 20 - 3 = 17 s and the run in 97 s. Halted ticks go on recording
// the time, so the first tick after Resume counts 1/64 s and not the capped 0.1 s.
INSTANTIATE_TEST_SUITE_P(Pause, SessionScenario, testing::ValuesIn(kPauseScenarios), ScenarioName);

// ---- End ---------------------------------------------------------------------------

const Scenario kEndScenarios[] = {
    {"EndDuringFaultRecoveryWaitsThenEndsWithoutOfferingReset",
     {Cycle(20, 100),
      Start(),
      RunUntil(6.0),
      Volts(0, 0.0),
      Tick(),
      State("Halted recovering"),
      Recover(2),
      Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0xE0, 0xF0}),
      End(),
      Pending(PendingAction::End),
      Process(kStopping),
      State("Halted recovering"),
      Signals({"runStarted Running", "faultRaised Halted recovering"}),
      Ticks(1.0),
      Clocks(6 + kTick, 6 + kTick),
      Recover(3),
      Writes({0xF8, 0xFC, 0xFE}),
      State("Halted recovering"),
      Reset(),
      Resume(),
      Pending(PendingAction::End),
      Recover(1),
      Writes({0xFF}),
      State("Idle"),
      Signals({"runEnded Idle"}),
      Process(QString()),
      Device(QString()),
      Progress(0),
      NeverShownClearable()}},
    {"EndDuringPauseRecoveryWaitsThenEndsWithoutOfferingReset",
     {Cycle(20, 100), Start(), RunUntil(3.0), Pause(), Recover(1),
      Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xF8}), End(), Pending(PendingAction::End),
      Process(kStopping), Recover(2), Writes({0xFC, 0xFE}), State("Halted recovering"), Recover(1),
      Writes({0xFF}), State("Idle"), Signals({"runStarted Running", "runEnded Idle"}),
      NeverShownClearable()}},
    {"EndWithRelaysClosedShowsStoppingUntilRecovered",
     {Cycle(20, 100), Start(), RunUntil(5.5), Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0}), End(),
      State("Running recovering"), Pending(PendingAction::End), Process(kStopping),
      // Pause is ignored while stopping; End again only renews the end.
      Pause(), End(), State("Running recovering"), Pending(PendingAction::End), Process(kStopping),
      Ticks(1.0), Clocks(5.5, 5.5), Writes({}), Recover(5), Writes({0xE0, 0xF0, 0xF8, 0xFC, 0xFE}),
      State("Running recovering"), Recover(1), Writes({0xFF}), State("Idle"),
      Signals({"runStarted Running", "runEnded Idle"}), Process(QString()), Progress(0),
      NeverShownClearable()}},
    {"EndWhileIdleDoesNothing", {End(), State("Idle"), Process(QString()), Signals({})}},
    {"RunThatUsesUpItsTimeWithRelaysClosedEndsThroughRecovery",
     {Cycle(20, 26), Start(), RunUntil(30.0), State("Running recovering"),
      Pending(PendingAction::End), Process(kStopping), Clocks(6, 26), Cycles(1), Left(0),
      Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0xFE, 0xFC,
              0xF8, 0xF0, 0xE0, 0xC0}),
      Signals({"runStarted Running", "cycleCompleted 1 Running"}), Ticks(1.0), Clocks(6, 26),
      Recover(6), Writes({0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF}), State("Idle"),
      Signals({"runEnded Idle"}), Process(QString()), Progress(0)}},
    {"RunThatUsesUpItsTimeWithRelaysOpenEndsAtOnce",
     {Cycle(20, 40), Start(), RunUntil(50.0), State("Idle"), Cycles(2),
      Signals({"runStarted Running", "cycleCompleted 1 Running", "cycleCompleted 2 Running",
               "runEnded Idle"}),
      Progress(0), Process(QString()),
      Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF,
              0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF}),
      // Ticks after the end do nothing at all.
      Volts(0, 1.0), Tick(), Reading(0, 5.0), Writes({}), Volts(0, 5.0),
      // A second run starts from the beginning.
      Start(), State("Running"), Clocks(0, 0), Cycles(0), Left(40),
      Signals({"runStarted Running"})}},
};
// A full cycle writes 12 images, six closings and six openings. With 20 s cycles, a run of 26 s
// uses up its time 6 s into the second cycle with PS1 to PS6 closed, after 18 writes, and must
// open them before it is Idle. A run of 40 s stops at the end of a cycle with the relays open and
// is Idle at once, after 24 writes.
INSTANTIATE_TEST_SUITE_P(End, SessionScenario, testing::ValuesIn(kEndScenarios), ScenarioName);

// ---- Start -------------------------------------------------------------------------

void CloseRelays0And2(FakeBoards &b) {
  // 0xFA is 11111010 in binary: bits 0 and 2 are 0, so PS1 and PS3 are closed and detection starts
  // a recovery of two steps, first to 0xFE, then to 0xFF.
  b.Lines = 0xFA;
}

// Start refused after spoil, which the session hears of as the window's
// handlers tell it: through CommitSetup.
Scenario StartRefused(const char *name, const char *what,
                      std::function<void(TBenchSession &)> spoil) {
  // The scenario's Boards function is left at its default, so the relays are found open and the
  // refusal comes from the spoiled setting alone, not from a recovery.
  return {std::string("StartRefused") + name,
          {Act(what,
               [spoil](SessionRig &r) {
                 // The Mutable access changes the session without a signal. CommitSetup announces
                 // the change; without it the state shown by the signals would still say "ready"
                 // and the check after the step would fail.
                 spoil(r.S());
                 r.S().CommitSetup();
               }),
           StartRefused(), State("Idle"), ConfigCalls(0), Signals({})}};
}

// A start during a recovery is kept as pending and carried out when the last relay is open. The
// A/D board is configured at that point, so a failure then leaves the session Idle with the error
// shown. After a relay write the readings stay unchecked for half a second: the first tick writes
// at 1/64 s, so PS1's 0 V raises the fault at 33/64 s. The board with 0x7E has PS1 and PS8 closed
// and is opened from PS8 down.
const Scenario kStartScenarios[] = {
    {"StartWithRelaysOpenRunsAtOnceAndChecksHalfASecondAfterAWrite",
     {Cycle(20, 100), State("Idle"), Volts(0, 0.0), Start(), State("Running"),
      Signals({"runStarted Running"}), ConfigCalls(1), Tick(), Writes({0xFE}),
      // 1/64 + 31/64 s: still settling; 1/64 + 32/64 s: checked.
      Ticks(31 * kTick), State("Running"), Tick(), State("Halted recovering"),
      Clocks(33 * kTick, 33 * kTick), Fault(FaultText("PS1, expected 5V, got 0V"))}},
    {"StartWaitsForRecoveryThenRuns",
     {State("Idle recovering"), Pending(PendingAction::None), Start(), State("Idle recovering"),
      Pending(PendingAction::Start), ConfigCalls(0), Signals({}),
      // No run yet: End cannot cancel the start, and ticks do nothing.
      End(), Pending(PendingAction::Start), Tick(), Writes({}), Recover(1), Writes({0xFE}),
      State("Idle recovering"), Signals({}), Recover(1), Writes({0xFF}), State("Running"),
      Pending(PendingAction::None), ConfigCalls(1), Signals({"runStarted Running"}), Tick(),
      Writes({0xFE})},
     CloseRelays0And2},
    {"StartThatWaitedFailsToConfigureTheAdcBoard",
     {Start(), Pending(PendingAction::Start),
      Act("the A/D board refuses its configuration",
          [](SessionRig &r) { r.Boards.ConfigStatus = 7; }),
      Recover(2), State("Idle"), Device(QStringLiteral("Error 7 configuring A/D.")), Signals({}),
      ConfigCalls(1),
      Act("the A/D board takes its configuration",
          [](SessionRig &r) { r.Boards.ConfigStatus = 0; }),
      Start(), State("Running"), Device(QString()), Signals({"runStarted Running"})},
     CloseRelays0And2},
    {"DetectionWhileAStartWaitsKeepsTheStart",
     {Start(), Recover(1), Writes({0xFE}),
      Act("PS4's relay is found closed on Redetect",
          [](SessionRig &r) {
            // 0xF6 is 11110110 in binary: PS4 is closed now beside PS1, so recovery takes two more
            // steps, 0xFE and 0xFF, before the waiting start goes ahead.
            r.Boards.Lines = 0xF6;
            r.S().Redetect();
          }),
      State("Idle recovering"), Pending(PendingAction::Start), Recover(1), Writes({0xFE}),
      State("Idle recovering"), Recover(1), Writes({0xFF}), State("Running"),
      Signals({"runStarted Running"})},
     CloseRelays0And2},
    {"DetectionThatFindsRelaysClosedOpensThemAndDoesNothingMore",
     {State("Idle recovering"), Pending(PendingAction::None), Recover(1),
      // A relay beyond the channels in use is opened as well, first.
      Writes({0xFE}), State("Idle recovering"), Recover(1), Writes({0xFF}), State("Idle"),
      Recover(1), Writes({}), Signals({}),
      // Found open, the relays start no recovery.
      Redetect(), State("Idle"), Recover(1), Writes({})},
     [](FakeBoards &b) { b.Lines = 0x7E; }},
    {"AdcConfigurationFailureStartsNothing",
     {Act("the A/D board refuses its configuration",
          [](SessionRig &r) { r.Boards.ConfigStatus = 7; }),
      Start(), State("Idle"), Device(QStringLiteral("Error 7 configuring A/D.")), Signals({}),
      Tick(), Writes({})}},
    StartRefused("WithoutARelayBoard", "no relay board",
                 [](TBenchSession &s) { s.MutableDevices().RelayDevice = kNoDevice; }),
    StartRefused("WithoutAnAdcBoard", "no A/D board",
                 [](TBenchSession &s) { s.MutableDevices().AdcDevice = kNoDevice; }),
    StartRefused("WithAnInvalidSchedule", "PS1 closes at 1 s",
                 [](TBenchSession &s) { s.MutableSetup().Channels[0].On = 1; }),
    StartRefused("WhileTheViewMoves", "the view span still moves",
                 [](TBenchSession &s) { s.MutableSetup().ViewSpanSecs = 0; }),
    {"StartRefusedDuringADrag",
     {Act("an edge is dragged", [](SessionRig &r) { r.S().SetDragging(true); }), StartRefused(),
      State("Idle"), ConfigCalls(0), Signals({}),
      Act("the drag ends", [](SessionRig &r) { r.S().SetDragging(false); }), Start(),
      State("Running")}},
};
INSTANTIATE_TEST_SUITE_P(Start, SessionScenario, testing::ValuesIn(kStartScenarios), ScenarioName);

// ---- failed writes and scans ----------------------------------------------------------

// PS3 at 12 V, so that a reading left over in the buffer shows as a fault.
const Steps kTwelveVoltRun = {
    Cycle(20, 100),
    Act("PS3's target is 12 V",
        [](SessionRig &r) { r.S().MutableSetup().Channels[2].TarV = 12.0; }),
    Volts(2, 12.0),
    Start(),
    RunUntil(6.0),
    State("Running"),
};

// At 6 s the relays are closed and settled, so readings are being checked. The failing scans last
// 32 ticks, and leftInBuffer must not be taken as a reading: 0 or 0.5 V would be far from PS3's 12
// V. Then PS2 at 5.25 V halts the run in the first tick with a good scan, which shows that
// checking has come back.
Steps FailedScansAfter(double leftInBuffer) {
  return kTwelveVoltRun + Steps{FailScans(3, leftInBuffer),
                                Ticks(0.5),
                                State("Running"),
                                Device(QStringLiteral("Error 3 reading from A/D (will retry).")),
                                Reading(0, 5.0),
                                Reading(2, 12.0),
                                Reading(5, 5.0),
                                ScansSucceed(),
                                Act("every input reads 5 V",
                                    [](SessionRig &r) {
                                      for (int i = 0; i < 16; ++i)
                                        r.Boards.SetVolts(i, 5.0);
                                    }),
                                Volts(2, 12.0),
                                Volts(1, 5.25),
                                Tick(),
                                Reading(1, 5.25),
                                State("Halted recovering"),
                                Fault(FaultText("PS2, expected 5V, got 5.25V"))};
}

// Checks wait for half a second after the last write that succeeded. With 16 failed writes, one a
// tick, the 17th tick writes 0xFE and the fault comes 32 ticks later, at 49/64 s. In the second
// scenario the half second passes while scans fail; the 0 V read before that is old and must not
// raise a fault.
const Scenario kFailureScenarios[] = {
    {"FailedRelayWritesAreRetriedAndLeaveTheReadingsUnchecked",
     {Cycle(20, 100), Volts(0, 0.0), Start(), FailWrites(16, 5), Ticks(0.25), Writes({}),
      State("Running"), Device(QStringLiteral("Error 5 writing to relays(will retry).")), Tick(),
      Writes({0xFE}),
      // The tick leaves the device error where it is.
      Device(QStringLiteral("Error 5 writing to relays(will retry).")),
      // Checks begin half a second after the write that succeeded.
      Ticks(31 * kTick), State("Running"), Tick(), State("Halted recovering"),
      Clocks(49 * kTick, 49 * kTick)}},
    {"FailedScansAfterTheRelaysSettledCheckNothing",
     {Cycle(20, 100), Volts(0, 0.0), Start(), Tick(), Writes({0xFE}),
      // Settling: PS1's 0 V is read but not checked.
      Ticks(0.25), Reading(0, 0.0), State("Running"),
      Act("scans fail, the buffer left as it was", [](SessionRig &r) { r.Boards.ScanStatus = 4; }),
      Ticks(0.5), State("Running"), Reading(0, 0.0),
      Device(QStringLiteral("Error 4 reading from A/D (will retry).")), ScansSucceed(),
      Volts(0, 5.0), Tick(), Reading(0, 5.0), State("Running")}},
    {"FailedScansLeavingRubbishKeepTheLastReadingsAndCheckNothing", FailedScansAfter(0.0)},
    {"FailedScansLeavingTheLastScanKeepTheLastReadingsAndCheckNothing", FailedScansAfter(0.5)},
};
INSTANTIATE_TEST_SUITE_P(Failures, SessionScenario, testing::ValuesIn(kFailureScenarios),
                         ScenarioName);

// ---- the log records of a run ------------------------------------------------------------

// PS1 reads 5.02 V and PS2 4.98 V, within their band; the run's records are
// taken 8 s into their cycles, where all six relays are closed.
const Steps kReadings = {Volts(0, 5.02), Volts(1, 4.98)};

// Set and Read of PS1 to PS6 in turn. A closed relay has its target as Set, an open one 0. The
// numbers are written without trailing zeros: 5 and not 5.00.
std::vector<const char *> AllClosed() {
  return {"5", "5.02", "5", "4.98", "5", "5", "5", "5", "5", "5", "5", "5"};
}

std::vector<const char *> AllFive() {
  return {"5", "5", "5", "5", "5", "5", "5", "5", "5", "5", "5", "5"};
}

Step DiskRefuses() {
  return {"the log's disk refuses writes", [](SessionRig &r) { r.Disk.WriteError = EIO; }};
}
Step DiskTakes() {
  return {"the log's disk takes writes again", [](SessionRig &r) { r.Disk.WriteError = 0; }};
}
// waiting is the count with its noun, as in "1 record waiting" or "2 records waiting". The reason
// is taken from strerror, so the expected text follows the system's own wording for EIO.
QString LogWriteError(const char *waiting) {
  return QStringLiteral("Error writing log file %1: %2 (%3)")
      .arg(QString::fromLatin1(kLogName), QString::fromLocal8Bit(std::strerror(EIO)),
           QString::fromLatin1(waiting));
}

// With 2, records are taken in the first, third and fifth cycle of a 100 s run of 20 s cycles; the
// count starts with the first cycle, which is recorded.
Step LogDivisor(int32_t n) {
  return {"log every " + std::to_string(n) + " cycles",
          [=](SessionRig &r) { r.S().SetLogDivisor(n); }};
}

// The run starts at 14:05:09, so a record 8 s into the first cycle carries 14:05:17 and 100 - 8 =
// 92 s left, 0:01:32. When every third cycle is logged, the next is due 60 s later and one more
// would fall after the run's end at 100 s. The halted run's record comes after 7 s of running, 6 s
// of recovery, 5 s halted and 1 s more, at 14:05:28; the new cycle is then 1 s old and just PS1 is
// closed.
const Scenario kLogScenarios[] = {
    {"EveryCycle",
     kReadings +
         Steps{Cycle(20, 100), LogDivisor(1),
               Act("customer Lab 4, reference R-17",
                   [](SessionRig &r) {
                     r.S().SetCustomer("Lab 4");
                     r.S().SetRefNum("R-17");
                   }),
               Start(), RunUntil(30.0),
               Act("the customer becomes \"Lab, 5\" during the run",
                   [](SessionRig &r) { r.S().SetCustomer("Lab, 5"); }),
               RunUntil(200.0), State("Idle"),
               Signals({"runStarted Running", "cycleCompleted 1 Running",
                        "cycleCompleted 2 Running", "cycleCompleted 3 Running",
                        "cycleCompleted 4 Running", "cycleCompleted 5 Running", "runEnded Idle"}),
               LogRecords({
                   Record("14:05:17", AllClosed(), "0:01:32", R"("Lab 4","R-17")"),
                   Record("14:05:37", AllClosed(), "0:01:12", R"("Lab 4","R-17")"),
                   Record("14:05:57", AllClosed(), "0:00:52", R"("Lab, 5","R-17")"),
                   Record("14:06:17", AllClosed(), "0:00:32", R"("Lab, 5","R-17")"),
                   Record("14:06:37", AllClosed(), "0:00:12", R"("Lab, 5","R-17")"),
               })}},
    {"EverySecondCycle", kReadings + Steps{Cycle(20, 100), LogDivisor(2), Start(),
                                           // The log interval stays as it was for the run.
                                           LogDivisor(1), RunUntil(200.0), State("Idle"),
                                           LogRecords({
                                               Record("14:05:17", AllClosed(), "0:01:32"),
                                               Record("14:05:57", AllClosed(), "0:00:52"),
                                               Record("14:06:37", AllClosed(), "0:00:12"),
                                           })}},
    {"EveryThirdCycle",
     kReadings + Steps{Cycle(20, 100), LogDivisor(3), Start(), RunUntil(200.0), State("Idle"),
                       LogRecords({
                           Record("14:05:17", AllClosed(), "0:01:32"),
                           Record("14:06:17", AllClosed(), "0:00:32"),
                       })}},
    {"RecordDueInTheTickThatEndsTheRun",
     kReadings + Steps{Cycle(20, 28), Start(), RunUntil(200.0), State("Running recovering"),
                       Process(kStopping),
                       LogRecords({
                           Record("14:05:17", AllClosed(), "0:00:20", R"("","")", "0:00:28"),
                           Record("14:05:37", AllClosed(), "0:00:00", R"("","")", "0:00:28"),
                       })}},
    {"RelayOpenAtTheRecordShowsZeroAsItsSetValue",
     {Cycle(20, 100), Start(), RunUntil(4.5), Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0}),
      FailWrites(1000, 5), RunUntil(8.5), Writes({}),
      LogRecords({Record("14:05:17", {"5", "5", "5", "5", "5", "5", "5", "5", "5", "5", "0", "5"},
                         "0:01:32")}),
      WritesSucceed(), Tick(), Writes({0xC0}), State("Running")}},
    {"HaltedRunTakesNoRecords",
     {Cycle(20, 100), Start(), RunUntil(7.0), Pause(), Recover(6), State("Halted clearable"),
      Ticks(5.0), LogRecords({}),
      // Resume restarts the cycle; the record still due keeps counting down
      // from the 1 s it had left.
      Resume(), RunUntil(8.0),
      LogRecords({Record("14:05:28", {"5", "5", "0", "5", "0", "5", "0", "5", "0", "5", "0", "5"},
                         "0:01:32")})}},
    {"RunAcrossMidnightContinuesInTheNextDaysFile",
     {Cycle(20, 100),
      Act("the local time is 23:59:51",
          [](SessionRig &r) { r.Base = QDateTime(QDate(2026, 12, 15), QTime(23, 59, 51)); }),
      Start(), RunUntil(30.0), State("Running"),
      LogFile(kLogName, {Record("23:59:59", AllFive(), "0:01:32")}),
      LogFile("Log 2026.12.16.csv", {RecordOn("12/16/26", "0:00:19", AllFive(), "0:01:12")})}},
    {"RecordsTheDiskRefusedGoOutWhenItTakesThemAgain",
     {Cycle(20, 100), Start(), DiskRefuses(), RunUntil(10.0), State("Running"),
      Device(LogWriteError("1 record waiting")), RunUntil(30.0),
      Device(LogWriteError("2 records waiting")), DiskTakes(), RunUntil(50.0), Device(QString()),
      LogRecords({Record("14:05:17", AllFive(), "0:01:32"),
                  Record("14:05:37", AllFive(), "0:01:12"),
                  Record("14:05:57", AllFive(), "0:00:52")})}},
    {"ADeviceErrorShownAfterTheLogsStaysWhenTheRecordsGoOut",
     {Cycle(20, 100), Start(), DiskRefuses(), RunUntil(30.0),
      Device(LogWriteError("2 records waiting")), FailWrites(1, 5), RunUntil(32.0),
      Device(QStringLiteral("Error 5 writing to relays(will retry).")), DiskTakes(), RunUntil(50.0),
      Device(QStringLiteral("Error 5 writing to relays(will retry).")),
      LogRecords({Record("14:05:17", AllFive(), "0:01:32"),
                  Record("14:05:37", AllFive(), "0:01:12"),
                  Record("14:05:57", AllFive(), "0:00:52")})}},
    {"EndTriesTheWaitingRecordsOnceMore",
     {Cycle(20, 100), Start(), DiskRefuses(), RunUntil(10.0),
      Device(LogWriteError("1 record waiting")), DiskTakes(), End(), State("Running recovering"),
      Recover(6), State("Idle"), Device(QString()),
      LogRecords({Record("14:05:17", AllFive(), "0:01:32")})}},
};
// Refused records keep their order and go out once the disk takes them. The log's error message
// then disappears, unless another device error has replaced it: that one stays. At the end of a
// run the waiting records are tried once more.
INSTANTIATE_TEST_SUITE_P(Log, SessionScenario, testing::ValuesIn(kLogScenarios), ScenarioName);

// ---- the setup around a run ---------------------------------------------------------------

const Scenario kSetupScenarios[] = {
    {"OnlyTheIdentityTextsAndTheViewChangeDuringARun",
     {Cycle(20, 100), Start(),
      Act("every setup command",
          [](SessionRig &r) {
            TBenchSession &s = r.S();
            // These values differ from the present ones, so a command that got through would show
            // in the checks below. EditSchedule and AdjustSchedule are blocked as well, not just
            // the single setters, which leaves PS1's Off at 16.
            s.SetRepeatCycle(30);
            s.SetTotalTime(200);
            s.SetVolts(0, TBenchSession::VoltKind::Target, 9.0);
            s.SetVolts(0, TBenchSession::VoltKind::Tolerance, 1.0);
            s.SetRelayCount(2);
            s.SetLogDivisor(5);
            s.EditSchedule([](SetupState &setup) {
              setup.Channels[0].Off = 12;
              return true;
            });
            s.AdjustSchedule([](SetupState &setup) { setup.Channels[0].Off = 13; });
            s.SetCustomer("Lab 4");
            s.SetRefNum("R-17");
            s.SetViewCycles(3);
            const SetupState &setup = s.Setup();
            EXPECT_EQ(setup.RepeatCycleSecs, 20);
            EXPECT_EQ(setup.CountdownTotalSecs, 100);
            EXPECT_EQ(setup.Channels[0].TarV, 5.0);
            EXPECT_EQ(setup.Channels[0].TolV, 0.1);
            EXPECT_EQ(setup.Channels[0].Off, 16);
            EXPECT_EQ(setup.PSCount, 6);
            EXPECT_EQ(setup.LogDivisor, 1);
            EXPECT_EQ(setup.CustomerStr, "Lab 4");
            EXPECT_EQ(setup.RefNumStr, "R-17");
            EXPECT_EQ(setup.ViewCycles, 3);
          }),
      State("Running"), RunUntil(6.0), Writes({0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0})}},
    {"RelayCountLoweredWhileDetectionOpensRelaysStillEndsTheRecovery",
     {State("Idle recovering"), Act("two relays", [](SessionRig &r) { r.S().SetRelayCount(2); }),
      Recover(1), Writes({0xF8}), Recover(3), Writes({0xFC, 0xFE, 0xFF}), State("Idle"), Start(),
      State("Running")},
     [](FakeBoards &b) { b.Lines = 0xF0; }},
};
// 0xF0 has PS1 to PS4 closed. Lowering the count to 2 must not leave PS3 and PS4 out: recovery
// opens relays beyond the count as well, here in four steps from PS4 down, and after the last one
// the session is Idle and can start.
INSTANTIATE_TEST_SUITE_P(Setup, SessionScenario, testing::ValuesIn(kSetupScenarios), ScenarioName);

} // namespace

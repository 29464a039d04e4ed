#pragma once
// Shared by the test programs: the errors the window reported, and a window
// built on a fresh settings file, a hand-driven counter and fixed local time.

#include "app/MainForm.h"
#include "diagram/DiagramView.h"
#include "diagram/TimingTableView.h"
#include "platform/Counter.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Texts that would have gone to the error box, oldest first.
std::vector<QString> &ReportedErrors();

struct TestBench {
  QTemporaryDir Dir;
  TManualCounter Counter;
  QDateTime Now = QDateTime(QDate(2026, 12, 15), QTime(14, 5, 9));

  MainFormEnv Env(const VelmioApi *devices = nullptr) {
    MainFormEnv env;
    env.SettingsPath = Dir.filePath(QStringLiteral("Kivota_6.reg")).toStdString();
    env.IniPath = Dir.filePath(QStringLiteral("Kivota_6.ini")).toStdString();
    env.Devices = devices;
    env.Counter = &Counter;
    env.LocalNow = [this] { return Now; };
    env.HandDriven = true; // tests tick the run and the recovery themselves
    return env;
  }
  std::unique_ptr<TMainForm> MakeForm(const VelmioApi *devices = nullptr) {
    return std::make_unique<TMainForm>(Env(devices));
  }
};

#include "TestSupport.h"

#include "app/ErrorBox.h"

#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

std::vector<QString> &ReportedErrors() {
  static std::vector<QString> errors;
  return errors;
}

// Every test program runs with a QApplication on the offscreen platform, so
// widget tests render without a display. Error boxes are recorded instead of
// shown, since nobody could close them.
int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  SetErrorReporter([](const QString &text) { ReportedErrors().push_back(text); });
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

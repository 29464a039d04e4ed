// Entry: single-instance lock, application title, error box, event loop.
#include "app/ErrorBox.h"
#include "app/MainForm.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <exception>

namespace {

// Errors that escape a handler are shown in the standard error box and the
// program goes on with the next event.
class TKivotaApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
      ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
      ReportError(QStringLiteral("Unknown error"));
    }
    return false;
  }
};

} // namespace

int main(int argc, char **argv) {
  TKivotaApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  MainFormEnv env;
  TMainForm form(env);
  const QRect screen = form.screen()->availableGeometry();
  form.move(screen.center() - form.rect().center());
  form.show();
  return QApplication::exec();
}

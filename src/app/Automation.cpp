/*
 * Turns text lines arriving on a FIFO into actions on the window's widgets, and answers queries as
 * single lines on standard output. InstallAutomation opens the FIFO and hands it to a reader,
 * whose notifier wakes it on the event loop; the reader splits the bytes into lines and passes
 * each non-empty one to RunAutomationCommand. A separate event filter reports the first paint.
 * Both helpers are children of the form and are deleted with it.
 */
#include "app/Automation.h"

#include "app/MainForm.h"
#include "diagram/DiagramView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Reads command lines from a FIFO while the window lives.
class TCommandReader : public QObject {
public:
  TCommandReader(TMainForm &form, int fd) : QObject(&form), Form(form), Fd(fd) {
    Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this] { ReadAvailable(); });
  }
  ~TCommandReader() override { ::close(Fd); }

private:
  void ReadAvailable() {
    char buffer[4096];
    // Drains the FIFO until read has nothing more to give; the descriptor must be non-blocking, or
    // the last read would freeze the window.
    for (;;) {
      const ssize_t n = ::read(Fd, buffer, sizeof buffer);
      if (n <= 0)
        break;
      Pending.append(buffer, static_cast<size_t>(n));
    }
    size_t eol;
    while ((eol = Pending.find('\n')) != std::string::npos) {
      const std::string line = Pending.substr(0, eol);
      // Taken out before it runs, so a click that starts a nested event loop cannot run the same
      // line twice. A last part without a newline stays in Pending until the rest arrives.
      Pending.erase(0, eol + 1);
      if (!line.empty() && !RunAutomationCommand(Form, line))
        std::fprintf(stderr, "automation: unknown command: %s\n", line.c_str());
    }
  }

  TMainForm &Form;
  int Fd;
  QSocketNotifier *Notifier = nullptr;
  std::string Pending;
};

class TFirstPaintProbe : public QObject {
public:
  // The diagram is the window's first and largest picture.
  explicit TFirstPaintProbe(TMainForm &form) : QObject(&form) {
    form.Diagram->installEventFilter(this);
  }

protected:
  // The time is taken before the diagram handles the event; the base filter's result lets the
  // painting go ahead.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (!Seen && event->type() == QEvent::Paint) {
      Seen = true;
      std::printf("first-paint %lld\n", static_cast<long long>(MonotonicNs()));
      std::fflush(stdout);
    }
    return QObject::eventFilter(watched, event);
  }

private:
  bool Seen = false;
};

} // namespace

QString EscapeLineBreaks(const QString &text) {
  QString out = text;
  out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  return out;
}

bool RunAutomationCommand(TMainForm &form, const std::string &line) {
  const QString text = QString::fromStdString(line);
  const QString verb = text.section(QLatin1Char(' '), 0, 0);
  const QString name = text.section(QLatin1Char(' '), 1, 1);
  if (verb == QLatin1String("quit")) {
    form.close();
    return true;
  }
  if (verb == QLatin1String("click")) {
    auto *button = form.findChild<QAbstractButton *>(name);
    if (!button)
      return false;
    button->click();
    return true;
  }
  if (verb == QLatin1String("button")) {
    auto *button = form.findChild<QAbstractButton *>(name);
    if (!button)
      return false;
    std::printf("button %s %s %s\n", qPrintable(name), button->isEnabled() ? "enabled" : "disabled",
                qPrintable(EscapeLineBreaks(button->text())));
    std::fflush(stdout);
    return true;
  }
  if (verb == QLatin1String("text")) {
    // Casting a null result gives null, so a missing field and one of another class both return
    // false.
    auto *edit = dynamic_cast<TEdit *>(form.findChild<QLineEdit *>(name));
    if (!edit)
      return false;
    // Everything after the second space is the value: "text A b c" sets "b c". setText moves no
    // focus, so OnExit is called by hand.
    edit->setText(text.section(QLatin1Char(' '), 2));
    if (edit->OnExit)
      edit->OnExit();
    return true;
  }
  if (verb == QLatin1String("label")) {
    auto *label = dynamic_cast<TLabel *>(form.findChild<QLabel *>(name));
    if (!label)
      return false;
    std::printf("label %s %s\n", qPrintable(name), qPrintable(EscapeLineBreaks(label->Text())));
    std::fflush(stdout);
    return true;
  }
  return false;
}

void InstallAutomation(TMainForm &form) {
  const char *hooks = std::getenv("KIVOTA_TEST_HOOKS");
  // Unset, empty and "0" leave the probe off; any other value turns it on.
  if (hooks && *hooks && std::string(hooks) != "0")
    new TFirstPaintProbe(form);
  const char *path = std::getenv("KIVOTA_AUTOMATION");
  if (path && *path) {
    // Read and write, so the FIFO never reports end-of-file between writers.
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      std::fprintf(stderr, "automation: cannot open %s\n", path);
    else
      new TCommandReader(form, fd);
  }
}

/*
 * Sends each error text to one process-wide handler when one is set, and otherwise waits on a
 * modal message box.
 */
#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
// Built on first use, so static initialisation order does not matter.
std::function<void(const QString &)> &Reporter() {
  static std::function<void(const QString &)> reporter;
  return reporter;
}
} // namespace

void SetErrorReporter(std::function<void(const QString &)> reporter) {
  Reporter() = std::move(reporter);
}

void ReportError(const QString &text) {
  if (Reporter()) {
    Reporter()(text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

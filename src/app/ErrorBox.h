#pragma once
// The standard error report: a message box titled with the application title,
// the error's text, an error icon and an OK button. Tests replace the box.

#include <QString>

#include <functional>

// The application title: the task bar name and the error boxes' title.
inline constexpr const char *kAppTitle = "Kivota_6";

void ReportError(const QString &text);
// Replaces how errors are shown; an empty function restores the message box.
void SetErrorReporter(std::function<void(const QString &)> reporter);

#pragma once
// A small automation hook for tests that drive the real program from outside.
// It is off unless the environment enables it:
//   KIVOTA_AUTOMATION=PATH  a FIFO from which commands are read, one per line:
//     click NAME          clicks the button of that object name, as a user would
//     text NAME VALUE     types VALUE into the field of that name, then leaves it
//     label NAME          writes "label NAME TEXT" to standard output
//                         (TEXT with "\r" and "\n" written as \r and \n)
//     button NAME         writes "button NAME enabled CAPTION" or
//                         "button NAME disabled CAPTION" to standard output
//     quit                closes the window
//   KIVOTA_TEST_HOOKS=1     writes "first-paint NS" (the monotonic clock in
//                           nanoseconds) to standard output when the window
//                           first paints.

#include <QString>

#include <string>

class TMainForm;

// Executes one command line against the window; false when it is not known.
bool RunAutomationCommand(TMainForm &form, const std::string &line);

// Installs the hooks the environment asks for. The returned object lives
// as long as the window (it is parented to it).
void InstallAutomation(TMainForm &form);

QString EscapeLineBreaks(const QString &text);

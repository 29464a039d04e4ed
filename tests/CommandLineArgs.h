#pragma once
// The program's command line parsed from a list of arguments, as main sees it.
#include "app/CommandLine.h"

#include <vector>

inline CommandLineResult ParseArgs(const std::vector<const char *> &args) {
  QStringList arguments{QStringLiteral("/usr/bin/kivota6")};
  for (const char *arg : args)
    arguments << QString::fromUtf8(arg);
  return ParseCommandLine(arguments, QStringLiteral("6.1.2"));
}

#pragma once
// The daily CSV test log: its file name, header and record lines. The texts
// are built here without Qt; TTestLogWriter writes them.
// Lines end in "\r\n"; the file is UTF-8.

#include "model/Setup.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// "Log 2024.03.07": at least four year digits, two of month and day.
std::string LogBaseName(int year, int month, int day);

// base + ".csv", or, when that exists, the first free base + "_1.csv",
// base + "_2.csv" and so on.
std::string FreeLogFileName(const std::string &base,
                            const std::function<bool(const std::string &)> &exists);

// The first line of every log file; always names eight channels.
std::string LogHeaderLine();

// The text between double quotes, a double quote inside it doubled, so that
// commas and quotes in the operator's texts cannot break the record apart.
std::string CsvQuoted(const std::string &text);

// One record line. dateText and timeText are the local date and time as the
// user's regional settings write them. A used channel shows its target as Set
// ("0" while its relay is open) and its reading as Read; unused channels
// leave both empty.
std::string LogRecordLine(const std::string &dateText, const std::string &timeText,
                          const SetupState &setup, uint32_t relayState,
                          const std::array<double, 16> &volts, int32_t overallLeftSecs);

#pragma once
// Running kivota6 --headless on the simulated bench, as a service manager or
// an SSH session would: no display variable, no window system plugin, no
// automation hook; judged by its exit status, its standard error, the bench
// journal and the CSV log.

#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

namespace e2e {

inline TProgram::Options HeadlessOptions(const TScratch &scratch,
                                         const std::filesystem::path &settings,
                                         const std::filesystem::path &bench,
                                         const std::filesystem::path &journal,
                                         const std::vector<std::string> &extra = {}) {
  TProgram::Options options;
  options.Args = {"--headless", "--settings", settings.string(), "--bench", bench.string()};
  options.Args.insert(options.Args.end(), extra.begin(), extra.end());
  options.WorkDir = scratch.Work;
  options.Runtime = scratch.Runtime;
  options.Journal = journal;
  options.WithDisplay = false;
  return options;
}

// The exit code of a program that ended by itself, or -1.
inline int ExitCode(const std::optional<int> &status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The relay images written from the run's A/D configuration on, in order.
inline std::vector<int> RunImages(const std::vector<TJournalEntry> &journal) {
  std::vector<int> images;
  bool started = false;
  for (const TJournalEntry &entry : journal) {
    started = started || entry.Call == "LoadAdcConfig";
    if (started && entry.Call == "WriteOutputs")
      images.push_back(Image(entry));
  }
  return images;
}

// Every call but the scans (whose number follows the machine's pace), with
// its arguments and without its time: what the program asked of the bench.
inline std::vector<std::string> BenchCalls(const std::vector<TJournalEntry> &journal) {
  std::vector<std::string> calls;
  for (const TJournalEntry &entry : journal) {
    if (entry.Call == "ScanVolts")
      continue;
    std::string text = entry.Call;
    // The bench file's path is each test folder's own.
    if (entry.Call != "PowerUp")
      for (const auto &[key, value] : entry.Args)
        text += " " + key + "=" + value;
    calls.push_back(text);
  }
  return calls;
}

// The records of the one CSV log in a folder without their date and time
// fields; the header goes to *header.
inline std::vector<std::string> RecordsWithoutTime(const std::filesystem::path &folder,
                                                   std::string *header = nullptr) {
  const std::vector<std::filesystem::path> logs = LogFiles(folder);
  if (logs.size() != 1)
    return {std::string("(") + std::to_string(logs.size()) + " log files)"};
  std::string partial;
  std::vector<std::string> lines = CsvLines(ReadFile(logs[0]), &partial);
  if (!partial.empty())
    lines.push_back("(partial) " + partial);
  if (header && !lines.empty())
    *header = lines[0];
  std::vector<std::string> records;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = SplitCsv(lines[i]);
    std::string rest;
    for (size_t f = 2; f < fields.size(); ++f)
      rest += (f > 2 ? "," : "") + fields[f];
    records.push_back(rest);
  }
  return records;
}

// The lines of a text.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0, eol;
  while ((eol = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, eol - start));
    start = eol + 1;
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

} // namespace e2e

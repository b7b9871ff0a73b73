// How zelvora-cli shows a batch: on a terminal, one line per file that is
// rewritten in place as its progress comes; anywhere else (a pipe, a log
// file), plain lines that are only ever appended.
#pragma once

#include "app/cli_convert.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The line of one file: "name -> output  45%  25 fps  00:00:12  1.2MB".
std::string ProgressLine(const TBatchFile &AFile, const TProgressInfo &AInfo);

// A report that also writes the lines of others (the log) that may reach
// the same terminal.
class TCliBatchReport : public IBatchReport {
public:
  // Writes ALine and a line break to the descriptor AFd in one piece,
  // never inside one of the report's own writes. On a live terminal that
  // AFd shares, the line goes below the report's lines, which are still
  // rewritten in place. Any thread; the report's own calls stay on theirs.
  virtual void WriteAside(int AFd, const std::string &ALine) = 0;
};

// The report for AOut: live lines when ALive, plain ones otherwise.
std::unique_ptr<TCliBatchReport> MakeBatchReport(std::FILE *AOut, bool ALive);

// Writes all of AText to AFd (one write unless the descriptor takes less).
void WriteWhole(int AFd, const std::string &AText);

// Whether AOut is a terminal that understands cursor movement.
bool IsLiveTerminal(std::FILE *AOut);

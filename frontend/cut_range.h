// The part of a file a row or a command line converts: a start and an end
// in µs, either of them open (the file's start, the file's end). The texts
// users type and see for its times, and the output record fields it sets.
#pragma once

#include "jobs/option_records.h"

#include <cstdint>
#include <string>

struct TCutRange {
  int64_t Start = kTimeNotSet; // µs from the file's start; not set: from the start
  int64_t End = kTimeNotSet;   // µs from the file's start; not set: to the end
  bool Whole() const { return Start == kTimeNotSet && End == kTimeNotSet; }
  bool operator==(const TCutRange &) const = default;
};

// A time as users write it: "hh:mm:ss[.fff]", "mm:ss[.fff]" or seconds
// ("90", "12.5"). Minutes and seconds after a colon are below 60. True with
// AMicroseconds set; false with the reason in AError (English, for the
// command line: "\"1:75\" is not a time (hh:mm:ss[.ms] or seconds)").
bool ParseTimeText(const std::string &AText, int64_t &AMicroseconds, std::string &AError);

// "hh:mm:ss.mmm", milliseconds rounded down; hours do not wrap.
std::string CutTimeText(int64_t AMicroseconds);

// What a row shows for its part: "00:00:10.000–00:00:25.000". An open start
// reads as 0, an open end as ADuration (µs; "" when that is unknown).
// Empty for the whole file.
std::string CutRangeText(const TCutRange &ARange, int64_t ADuration);

enum TCutProblem {
  cpNone,
  cpStartNotBeforeEnd, // the start is at or after the end
  cpStartBeyondFile,   // the start is at or after the file's end
};
// What is wrong with ARange for a file of ADuration µs (<= 0: unknown, then
// only the order is checked).
TCutProblem CutProblemOf(const TCutRange &ARange, int64_t ADuration);

// The output record's start and length for ARange: TimeStart when the start
// is set, TimeLength when the end is (the end minus the start, or minus 0);
// both not set for the whole file.
void ApplyCutRange(const TCutRange &ARange, TOutputOptions &AOutput);
// The range an output record converts (the inverse of ApplyCutRange).
TCutRange CutRangeOf(const TOutputOptions &AOutput);

#include "frontend/cut_range.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

// Digits with an optional fraction; false for anything else.
bool Number(const std::string &AText, bool AFraction, int64_t &AWhole, int64_t &AMicros) {
  AWhole = 0;
  AMicros = 0;
  size_t i = 0;
  if (AText.empty() || !std::isdigit(static_cast<unsigned char>(AText[0])))
    return false;
  for (; i < AText.size() && std::isdigit(static_cast<unsigned char>(AText[i])); ++i) {
    if (AWhole > INT64_MAX / 100000000) // far beyond any file
      return false;
    AWhole = AWhole * 10 + (AText[i] - '0');
  }
  if (i == AText.size())
    return true;
  if (!AFraction || AText[i] != '.' || i + 1 == AText.size())
    return false;
  int64_t scale = 100000;
  for (++i; i < AText.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(AText[i])))
      return false;
    AMicros += (AText[i] - '0') * scale;
    scale /= 10;
  }
  return true;
}

} // namespace

bool ParseTimeText(const std::string &AText, int64_t &AMicroseconds, std::string &AError) {
  std::string text = AText;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.erase(0, 1);
  std::vector<std::string> parts(1);
  for (char c : text)
    if (c == ':')
      parts.emplace_back();
    else
      parts.back() += c;
  AError = "\"" + AText + "\" is not a time (hh:mm:ss[.ms] or seconds)";
  if (parts.size() > 3)
    return false;
  int64_t total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    int64_t whole = 0, micros = 0;
    if (!Number(parts[i], last, whole, micros))
      return false;
    // After a colon, minutes and seconds stay below 60.
    if (i > 0 && whole >= 60)
      return false;
    total = total * 60 + whole;
    if (last)
      AMicroseconds = total * 1000000 + micros;
  }
  AError.clear();
  return true;
}

std::string CutTimeText(int64_t AMicroseconds) {
  const int64_t ms = AMicroseconds < 0 ? 0 : AMicroseconds / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02d:%02d.%03d", ms / 3600000, static_cast<int>(ms / 60000 % 60),
                static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return text;
}

std::string CutRangeText(const TCutRange &ARange, int64_t ADuration) {
  if (ARange.Whole())
    return {};
  const std::string start = CutTimeText(ARange.Start == kTimeNotSet ? 0 : ARange.Start);
  std::string end;
  if (ARange.End != kTimeNotSet)
    end = CutTimeText(ARange.End);
  else if (ADuration > 0)
    end = CutTimeText(ADuration);
  return start + "\u2013" + end;
}

TCutProblem CutProblemOf(const TCutRange &ARange, int64_t ADuration) {
  const int64_t start = ARange.Start == kTimeNotSet ? 0 : ARange.Start;
  if (ARange.End != kTimeNotSet && start >= ARange.End)
    return cpStartNotBeforeEnd;
  if (ARange.Start != kTimeNotSet && ADuration > 0 && ARange.Start >= ADuration)
    return cpStartBeyondFile;
  return cpNone;
}

void ApplyCutRange(const TCutRange &ARange, TOutputOptions &AOutput) {
  AOutput.TimeStart = ARange.Start;
  AOutput.TimeLength =
      ARange.End == kTimeNotSet ? kTimeNotSet : ARange.End - (ARange.Start == kTimeNotSet ? 0 : ARange.Start);
}

TCutRange CutRangeOf(const TOutputOptions &AOutput) {
  TCutRange range;
  range.Start = AOutput.TimeStart;
  if (AOutput.TimeLength != kTimeNotSet)
    range.End = AOutput.TimeLength + (AOutput.TimeStart == kTimeNotSet ? 0 : AOutput.TimeStart);
  return range;
}

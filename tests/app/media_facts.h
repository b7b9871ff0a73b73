// What the probe says about a converted file, in one record for comparisons.
#pragma once

#include "app/cli_convert.h"

#include <cstdint>
#include <string>

struct TMediaFacts {
  bool Loaded = false;
  std::string Error;
  std::string Container;  // the demuxer's name
  std::string VideoCodec; // empty without a video stream
  std::string AudioCodec; // empty without an audio stream
  int32_t Width = -1, Height = -1;
  int32_t SampleRate = -1, Channels = -1, AudioBitRate = -1;
  double Seconds = -1; // the container's duration, else the decoded pictures' span
};

// Needs the probe's libraries loaded.
TMediaFacts FactsOf(const std::string &AFile);

// A batch report that shows nothing: for conversions whose outputs a test
// reads afterwards.
class TQuietReport : public IBatchReport {
public:
  void Refused(const TBatchFile &) override {}
  void Queued(int32_t, const TBatchFile &) override {}
  void Started(int32_t) override {}
  void Progress(int32_t, const TProgressInfo &) override {}
  void Ended(int32_t, const TBatchFile &) override {}
};

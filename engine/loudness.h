// Even loudness: every encoded audio output is brought to one integrated
// loudness (EBU R128) with its true peak kept under a ceiling, in two passes
// over the audio. Pass 1 (TCustomFFmpeg::MeasureLoudness) decodes only the
// audio of each input and measures it with the libraries' "ebur128" filter;
// pass 2 is the ordinary run, whose audio path puts the input's samples
// through a TLoudnessStage (the gain, and a limiter where the gain would push
// the peaks over the ceiling) before it converts and encodes them.
//
// Everything here runs on the conversion thread; the objects belong to the
// plan's records and die with them.
#pragma once

#include "media/ffmpeg_loader.h"

#include <cstdint>
#include <string>
#include <vector>

// The true-peak ceiling of a normalised output (dBTP).
constexpr double kLoudnessCeiling = -1.0;
// The target range the "loudness" option accepts (LUFS).
constexpr double kLoudnessLowest = -70.0;
constexpr double kLoudnessHighest = -5.0;

// What pass 1 found for one input audio stream.
struct TLoudnessReading {
  bool Measured = false;   // the stream was read to its end (or its recording time)
  double Integrated = 0;   // LUFS; at or below -70 the stream is silence to the meter
  double TruePeak = -1000; // dBTP
};

// What pass 2 does to one stream: AGainDB in any case, and a limiter at
// ALimitDB (sample peak, dBFS) when the gain alone would bring the peaks near
// the ceiling. Silence (nothing the meter could gate) gets no gain.
struct TLoudnessGain {
  bool Apply = false;
  double GainDB = 0;
  bool Limit = false;
  double LimitDB = 0;
};
// ACodecMargin: how far (dB) the output's encoder may push peaks over its
// input's (CodecPeakMargin).
TLoudnessGain PlanLoudnessGain(const TLoudnessReading &AReading, double ATarget, double ACodecMargin);
// What a lossy encoder adds to the true peak of what it is given: the noise
// of its quantisation and the ringing of its filters (none for PCM and the
// lossless ones).
double CodecPeakMargin(AVCodecID ACodec);

// One filter graph between two buffer ends: samples go in as frames and come
// out as the sink gives them. Raises FFmpegException when the graph cannot be
// built.
class TSampleGraph {
public:
  TSampleGraph() = default;
  ~TSampleGraph();
  TSampleGraph(const TSampleGraph &) = delete;
  TSampleGraph &operator=(const TSampleGraph &) = delete;

  // For frames of AFormat, ARate and ALayout; ADescription is the chain in
  // between; AOutFormat, when not NONE, is what the sink must give (at the
  // same rate and layout).
  void Open(AVSampleFormat AFormat, int ARate, const AVChannelLayout &ALayout, const std::string &ADescription,
            AVSampleFormat AOutFormat);
  // Hands one frame to the graph (null: the end). The frame is not taken.
  void Push(const AVFrame *AFrame);
  // The next frame the sink has ready, into AFrame (unreferenced first);
  // false when none is.
  bool Pull(AVFrame *AFrame);
  bool Opened() const { return FGraph != nullptr; }

private:
  AVFilterGraph *FGraph = nullptr;
  AVFilterContext *FSource = nullptr;
  AVFilterContext *FSink = nullptr;
};

// Pass 1 for one stream: the "ebur128" meter with true peaks.
class TLoudnessMeter {
public:
  TLoudnessMeter();
  ~TLoudnessMeter();
  TLoudnessMeter(const TLoudnessMeter &) = delete;
  TLoudnessMeter &operator=(const TLoudnessMeter &) = delete;
  // One decoded frame. The graph is made for the first frame's format; a
  // frame of other properties is left out (the meter cannot change them
  // midway) and counted.
  void Add(const AVFrame *AFrame);
  // The end: what the meter found.
  TLoudnessReading Finish();
  int64_t Skipped() const { return FSkipped; }

private:
  void Collect();
  TSampleGraph FGraph;
  AVFrame *FOut = nullptr;
  int FFormat = -1, FRate = 0;
  AVChannelLayout FLayout{};
  double FIntegrated = -70.0;
  double FPeak = 0; // linear
  bool FAny = false;
  int64_t FSkipped = 0;
};

// Pass 2 for one output stream: interleaved samples of one format, rate and
// layout in, the same out, with the gain (and the limiter) applied. The
// limiter looks ahead: it holds some samples back, which come out later or
// at Drain.
class TLoudnessStage {
public:
  TLoudnessStage(AVSampleFormat APackedFormat, int ARate, const AVChannelLayout &ALayout, const TLoudnessGain &AGain);
  ~TLoudnessStage();
  TLoudnessStage(const TLoudnessStage &) = delete;
  TLoudnessStage &operator=(const TLoudnessStage &) = delete;

  // Whether the stage was made for samples of these properties.
  bool Fits(AVSampleFormat APackedFormat, int ARate, int AChannels, uint64_t AMask) const;
  // Takes ABytes of samples; Output() holds what comes out now.
  void Process(const uint8_t *AData, int64_t ABytes);
  // The end of the stream: Output() holds every sample still held back.
  void Drain();
  const uint8_t *Output() const { return FOutput.data(); }
  int64_t OutputBytes() const { return static_cast<int64_t>(FOutput.size()); }
  // Samples (per channel) that were held back when the current output began:
  // the output starts that far before the input handed over last.
  int64_t OutputLag() const { return FOutputLag; }
  bool Drained() const { return FDrained; }

private:
  void Collect();
  TSampleGraph FGraph;
  AVFrame *FIn = nullptr;
  AVFrame *FOut = nullptr;
  AVSampleFormat FFormat;
  int FRate;
  AVChannelLayout FLayout{};
  uint64_t FMask;
  int FSampleBytes;
  int64_t FHeld = 0; // samples taken and not given back
  int64_t FOutputLag = 0;
  bool FDrained = false;
  std::vector<uint8_t> FOutput;
};

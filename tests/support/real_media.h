// Files like the ones users bring (phone clips lying on their side, music
// with covers, interlaced broadcasts, late sound, cut-off downloads...),
// made at test time from the libraries' generators, and what a converted
// file shows when decoded: its streams, their lengths, where the flash and
// the tone burst of the sources landed, how combed the pictures are.
//
// The sources of these fixtures carry markers at known times: a white box
// over the top-left quarter of a black picture (FlashVideo) and a 1 kHz burst
// in silence (BurstAudio), so a converted file says whether picture and
// sound stayed together and which way up the picture is.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using TOptionList = std::vector<std::pair<std::string, std::string>>;

struct TTrackSpec {
  std::string Kind;         // "video", "audio", "subtitle", "cover"
  std::string Source;       // source graph (video, audio, cover); subtitle: "start,end,text;..." in seconds
  std::string Codec;        // encoder name
  TOptionList CodecOptions = {}; // set on the encoder before it opens ("flags", "g", private options)
  double Start = 0;         // the track's first stamp, in seconds
  int Channels = 2;
  std::vector<int32_t> DisplayMatrix = {}; // nine 16.16 values; empty: none
  std::string Language = {};
};

enum TAfterWriting { awWhole, awCutOff, awWithoutIndex };

struct TMediaSpec {
  std::string Name;            // file name in the fixture folder; its extension names the container
  std::vector<TTrackSpec> Tracks;
  std::string Format = {};     // muxer name when the extension does not say
  TOptionList MuxerOptions = {};
  TOptionList Tags = {};
  TAfterWriting After = awWhole; // cut-off: the first 60 % of the bytes; without index: an AVI without idx1
};

// The file, made on first use (cached in the fixture folder). The conversion
// libraries must be loaded. Raises std::runtime_error on failure.
std::string MakeMedia(const TMediaSpec &ASpec);

// Marker sources: ASeconds long, the flash (two pictures long) and the
// burst (0.1 s) at AMarkAt seconds.
std::string FlashVideo(int AWidth, int AHeight, const std::string &ARate, double ASeconds, double AMarkAt);
std::string BurstAudio(int ASampleRate, double ASeconds, double AMarkAt);
// A display matrix that turns the stored picture by ADegrees clockwise
// (90, 180, 270), mirrored left to right first when AMirror.
std::vector<int32_t> TurnMatrix(int ADegrees, bool AMirror);

struct TStreamFacts {
  std::string Type;          // "video", "audio", "subtitle", "data", "attachment"
  std::string Codec;
  bool Cover = false;        // an attached picture
  bool HasDisplayMatrix = false;
  int Width = 0, Height = 0, SampleRate = 0, Channels = 0;
  int64_t Frames = 0;        // decoded pictures or samples per channel
  double First = -1, Last = -1; // first and end time of the decoded stream, seconds
};

struct TDecodedFacts {
  std::string Error;         // empty when the file opened
  std::string Container;
  double Duration = -1;      // the container's, seconds
  std::vector<TStreamFacts> Streams;
  // Of the first real video stream: when the flash is first seen (-1: never)
  // and the middle of its bright area in fractions of width and height.
  double FlashAt = -1, FlashX = -1, FlashY = -1;
  // Of the first audio stream: when the burst starts (-1: never).
  double BurstAt = -1;
  // Every flash and every burst, when each begins (a picture or sample that
  // is marked after one that is not), in order: sync at each joint of a
  // joined file.
  std::vector<double> Flashes, Bursts;
  // The number burned into the first picture (the top eighth's eight
  // blocks of a counted source: seven bits, lowest on the left, then a
  // white block); -1 when the first picture carries none.
  int FirstNumber = -1;
  // Mean over the pictures of the percentage of pixels that stand out from
  // both rows around them by more than 30 levels: 0 for whole pictures, a
  // few percent where fields of different moments are woven together.
  double Combing = 0;
  int Count(const std::string &AType, bool ACovers = false) const;
  const TStreamFacts *First(const std::string &AType) const; // the first that is no cover
};

// Decodes every stream of the file (the conversion libraries loaded).
TDecodedFacts DecodeFacts(const std::string &APath);

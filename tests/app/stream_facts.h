// Converting a clip into one catalogue format through the command line's
// batch path, and what the probe then reads from the output's first video
// and audio streams, down to the codec profile and level a player checks.
#pragma once

#include "catalogue/presets.h"

#include <array>
#include <cstdint>
#include <string>

struct TStreamFacts {
  bool Loaded = false;
  std::string Error;
  std::string VideoCodec, AudioCodec; // the codecs' short names; empty without the stream
  std::string VideoProfile;           // the decoder's name of the profile ("Baseline", "Simple Profile")
  int32_t Level = -1;                 // as the stream writes it (H.264: 13 is 1.3), -1 unknown
  int32_t Width = -1, Height = -1;
  double FrameRate = -1;              // the stream's average rate, else its base rate
  int32_t SampleRate = -1, Channels = -1;
  std::string AudioProfile;           // AAC: "LC"
  int64_t VideoBitRate = -1, AudioBitRate = -1; // bit/s as the stream or the codec states it
};

// Needs the probe's libraries loaded.
TStreamFacts StreamFactsOf(const std::string &AFile);

// One decoded picture from the middle of a file's first video stream: its
// frame, the frame's pixel shape (sample aspect ratio), and the bright part
// of the picture (luma above mid-grey), measured from the pixels, which a
// light source shows on black bars.
struct TPictureShape {
  bool Decoded = false;
  int32_t Width = 0, Height = 0;
  double Sar = 0; // 0 when the stream states none
  int32_t ContentWidth = 0, ContentHeight = 0;
  double FrameAspect() const { return Height > 0 ? Width * Sar / Height : 0; }
  double ContentAspect() const { return ContentHeight > 0 ? ContentWidth * Sar / ContentHeight : 0; }
};
// Needs the conversion libraries loaded.
TPictureShape PictureShapeOf(const std::string &AFile);

struct TConversion {
  bool Converted = false;
  std::string Output;
  std::string Message; // the batch's reason when not converted
};

// Converts AInput into format AKey with the preset lists showing APresets,
// into AFolder (made when missing). Needs the conversion libraries loaded.
TConversion ConvertInto(int32_t AKey, const std::array<std::string, PresetKindCount> &APresets,
                        const std::string &AInput, const std::string &AFolder);

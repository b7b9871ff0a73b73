// Subtitles burned into the picture: which cues ("burn_subtitles"), where
// they are read from, and the reader that turns bitmap cues (DVD, Blu-ray,
// DVB) into RGBA pictures for the video graph's second source. Text cues go
// through the libraries' own "subtitles" renderer inside the graph
// (video_filters.cpp), which reads its file itself.
//
// Everything here runs on the conversion thread, except the checks made
// when the output is created (the caller's thread).
#pragma once

#include "media/ffmpeg_loader.h"

#include <cstdint>
#include <deque>
#include <string>

// What the option names: the Nth subtitle stream of the input, counted
// from 1, when the value is all digits; otherwise a subtitle file.
struct TBurnChoice {
  int32_t Stream = 0; // 1-based; 0 when a file is named
  std::string File;
  bool Empty() const { return Stream <= 0 && File.empty(); }
};
TBurnChoice ParseBurnChoice(const std::string &AValue);

// Where the cues of one picture stream come from.
struct TBurnSource {
  std::string File;        // the file read (the input itself, or the subtitle file)
  int32_t Ordinal = -1;    // among that file's subtitle streams, from 0
  int32_t StreamIndex = -1; // its index in the file
  bool Bitmap = false;     // pictures (overlaid), else text (rendered)
  bool Styled = false;     // ASS/SSA: keeps its own fonts and styles
  bool SideFile = false;   // cue times count from the start of the picture
  std::string CharEnc;     // the file's character set when it is not UTF-8
  int32_t CanvasWidth = 0, CanvasHeight = 0; // the bitmap cues' frame (0: the picture's)
};

// Opens AFile and finds its AOrdinal-th subtitle stream (from 0). Returns
// "" and fills ASource, or the reason in English: the file cannot be read,
// it holds no such subtitle stream, or its subtitles can be neither
// rendered nor overlaid.
std::string FindBurnSource(const std::string &AFile, int32_t AOrdinal, bool ASideFile, TBurnSource &ASource);

// Bitmap cues of one stream, read through a demuxer of their own as the
// pictures reach them, each drawn once into an RGBA canvas.
class TBitmapSubtitleReader {
public:
  TBitmapSubtitleReader() = default;
  ~TBitmapSubtitleReader();
  TBitmapSubtitleReader(const TBitmapSubtitleReader &) = delete;
  TBitmapSubtitleReader &operator=(const TBitmapSubtitleReader &) = delete;

  // Opens the source's stream; the canvas is ASource's (or AWidth x AHeight
  // when the stream names none). "" or the reason.
  std::string Open(const TBurnSource &ASource, int AWidth, int AHeight);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // The canvas showing what is on screen at ATime (µs, in the cues' own
  // time line): transparent where no cue is shown. The frame stays the
  // reader's; the caller takes its own reference.
  AVFrame *CanvasAt(int64_t ATime);

private:
  struct TCue {
    int64_t Start = 0, End = INT64_MAX; // µs; End unknown: until the next cue
    AVSubtitle Sub{};
  };
  // Reads and decodes packets until one starts after ATime (or the end).
  void ReadUntil(int64_t ATime);
  void Draw(const AVSubtitle *ASub);

  AVFormatContext *FInput = nullptr;
  AVCodecContext *FDecoder = nullptr;
  int FStream = -1;
  bool FEnded = false;
  int64_t FReadUpTo = INT64_MIN; // start of the last cue read, µs
  std::deque<TCue> FCues;        // in order of their start; the first may be on screen
  int FWidth = 0, FHeight = 0;
  AVFrame *FCanvas = nullptr;    // what CanvasAt returned last
  const AVSubtitle *FShown = nullptr; // the cue drawn into FCanvas (null: none)
};

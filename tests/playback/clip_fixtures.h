// Clips for the player's and the probe's tests that the common fixtures
// cannot make: a display matrix, chapters, a cover picture, a text subtitle
// stream, sound that starts late, a chosen key-picture distance and pixel
// shape. Made from the libraries' own sources, cached beside the common
// fixtures (FixtureDir()).
#pragma once

#include <string>
#include <vector>

struct TClipCue {
  double Start, End; // s
  std::string Text;
};

struct TClipSpec {
  std::string Name = {};       // file name; the container follows its extension
  std::string Video = {};      // source graph; empty: no video
  std::string VideoCodec = {}; // encoder name; empty: the container's default
  int Gop = 12;           // pictures from one key picture to the next
  std::string Audio = {};      // source graph; empty: no audio
  std::string AudioCodec = {};
  double AudioDelay = 0; // s added to every audio stamp
  int Rotation = 0;      // clockwise turn the display matrix asks for
  std::vector<TClipCue> Chapters = {}; // Text is the title
  std::vector<TClipCue> Subtitles = {}; // a SubRip stream
  bool Cover = false;    // a PNG cover picture as an attached picture
};

// The clip's path, made on first use; std::runtime_error when it cannot be.
std::string Clip(const TClipSpec &ASpec);

// The source graph of a clip whose pictures carry their own number: the top
// eighth of each is 8 blocks, black or white: seven bits of the picture's
// number (lowest bit on the left) and a white block, over testsrc's pattern.
std::string CountedSource(int AWidth, int AHeight, int ARate, double ASeconds);

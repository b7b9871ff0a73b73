// What a source stream says about how its pictures are meant to be seen: a
// cover picture rather than a moving one, a display matrix that turns or
// mirrors the stored picture, fields rather than whole pictures. Which
// containers can carry a cover along, and how an upright picture fits a
// frame of fixed size.
#pragma once

#include "media/ffmpeg_loader.h"

#include <string>

// True for a cover (an attached picture): one still picture stored as a video
// stream, never the source of a video output.
bool IsAttachedPicture(const AVStream *AStream);

// How to turn a stream's stored pictures upright. Filters is a filter chain
// ("transpose=dir=clock", "hflip,vflip"...), empty when the pictures are
// upright already or the stream has no usable display matrix. SwapsSides:
// the upright picture is as wide as the stored one is high.
struct TUpright {
  std::string Filters;
  bool SwapsSides = false;
};
TUpright UprightOf(const AVStream *AStream);

// The stream's display matrix (nine 16.16 fixed-point values), or null.
const int32_t *DisplayMatrixOf(const AVStream *AStream);

// True when the container says the stream is coded as fields.
bool HasInterlacedFields(const AVStream *AStream);

// True when AFormat stores a cover picture (an attached-picture stream) of
// its own: ID3v2 in MP3, the "covr" atom of MP4/M4A/MOV, a FLAC picture
// block. (Matroska keeps covers as attachments, which its muxer makes only
// from attachment streams; an attached picture there would become video.)
bool HoldsCovers(const AVOutputFormat *AFormat);

// True when AFormat keeps a cover as an attached file (Matroska, not WebM,
// which takes no attachments).
bool KeepsCoversAsAttachments(const AVOutputFormat *AFormat);

// True for the muxers of the video discs (DVD, SVCD, VCD), whose players
// show a picture only 4:3 or 16:9 (a VCD only 4:3).
bool IsDiscFormat(const AVOutputFormat *AFormat);

// Of the shapes the disc of AFormat shows, the one nearest AAspect (width /
// height; 0 or less when unknown): the one that leaves the least of the
// frame to bars. 4:3 when AFormat is no disc's.
AVRational DiscDisplayAspect(const AVOutputFormat *AFormat, double AAspect);

// Where a picture goes in a frame of fixed size when the two stand
// differently (one upright, the other lying): scaled to Width x Height with
// its proportions, at X, Y, the rest black, shown with the frame's sample
// aspect ratio Sar (square pixels when AFrameSar only repeats a standing
// picture's own shape, as it does when no aspect was asked for). Bars is false when
// the picture is simply scaled to fill the frame. Sizes and offsets are even.
// AKeepShape (a disc's frame, whose pixel shape is fixed): the picture keeps
// its shape whatever the two shapes are, and Bars is always true (sizes may
// then be the frame's own, when the shapes differ by less than 1 %);
// heights and vertical offsets are multiples of 4, so that each field of an
// interlaced picture keeps whole lines of its own and of its chroma.
struct TFitInFrame {
  bool Bars = false;
  int Width = 0, Height = 0, X = 0, Y = 0;
  AVRational Sar{1, 1};
};
TFitInFrame FitInFrame(int AWidth, int AHeight, AVRational ASar, int AFrameWidth, int AFrameHeight,
                       AVRational AFrameSar, bool AKeepShape = false);

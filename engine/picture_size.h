// Picture sizes the scaler can take. A damaged header can claim a picture of
// millions of lines; the scaler then fails (and loses memory on the way), so
// such a size refuses the file with its own message instead.
#pragma once

#include "engine/ffmpeg_exception.h"
#include "platform/convert.h"

// Down to an output of 2x2 the scaler handles every ratio this allows.
constexpr int kMaxPictureSide = 32768;

// Throws when pictures of AWidth x AHeight of input stream #AFile.AIndex are
// too large to scale. (A size not known yet, 0, is left to the decoder.)
inline void CheckPictureSize(int AFile, int AIndex, int AWidth, int AHeight) {
  if (AWidth > kMaxPictureSide || AHeight > kMaxPictureSide)
    throw FFmpegException(Format("Picture size %dx%d of input stream #%d.%d cannot be converted (up to %dx%d can)",
                                 AWidth, AHeight, AFile, AIndex, kMaxPictureSide, kMaxPictureSide));
}

// How a video stream is meant to be turned for display: the display matrix
// the container carries (a phone's portrait clip is stored landscape with a
// matrix that turns it by 90 degrees).
#pragma once

#include "media/ffmpeg_loader.h"

// The clockwise turn in degrees (0, 90, 180 or 270, the nearest quarter)
// that shows AStream's pictures upright; 0 without a display matrix.
int StreamRotation(const AVStream *AStream);

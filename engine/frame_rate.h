// Frame rates read from headers. A damaged header can claim that a picture
// lasts years or a microsecond; timing built on such a rate runs away (days
// of output from seconds of input), so a rate outside what any real stream
// has is replaced by one measured from the stream.
#pragma once

#include "media/ffmpeg_loader.h"

#include <initializer_list>

// Between one picture in 1000 seconds and 1000 pictures a second.
inline bool IsSaneFrameRate(AVRational ARate) {
  return ARate.num > 0 && ARate.den > 0 && av_cmp_q(ARate, AVRational{1, 1000}) >= 0 &&
         av_cmp_q(ARate, AVRational{1000, 1}) <= 0;
}

// The first sane rate of ACandidates (best first), else AFallback.
inline AVRational SaneFrameRate(std::initializer_list<AVRational> ACandidates, AVRational AFallback) {
  for (const AVRational rate : ACandidates)
    if (IsSaneFrameRate(rate))
      return rate;
  return AFallback;
}

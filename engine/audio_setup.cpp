// Fitting a new audio encoder to what it can take: many encoders accept only
// some channel layouts, rates and sample formats (AC-3 at most 5.1, AMR-NB
// only 8 kHz mono), and opening them with anything else fails. The audio
// path converts, resamples and downmixes to the values chosen here.
#include "engine/custom_ffmpeg.h"

#include <cstdlib>
#include <cstring>

namespace {

// The better of two candidates by distance to the wish: the nearer, and on a
// tie the larger (a downmix loses less than an upmix invents).
bool Better(int ACandidate, int ABest, int AWish) {
  const int dc = std::abs(ACandidate - AWish), db = std::abs(ABest - AWish);
  return dc < db || (dc == db && ACandidate > ABest);
}

void FitChannels(AVCodecContext *AEnc, const AVCodec *ACodec) {
  if (!ACodec->ch_layouts || ACodec->ch_layouts[0].nb_channels == 0)
    return;
  const AVChannelLayout &wish = AEnc->ch_layout;
  const AVChannelLayout *exact = nullptr;
  int bestCount = 0;
  for (const AVChannelLayout *l = ACodec->ch_layouts; l->nb_channels != 0; ++l) {
    if (AV.av_channel_layout_compare(l, &wish) == 0)
      exact = l;
    if (!bestCount || Better(l->nb_channels, bestCount, wish.nb_channels))
      bestCount = l->nb_channels;
  }
  if (exact)
    return;
  // Of the layouts with that count, the usual one for it when listed, else
  // the first.
  AVChannelLayout usual{};
  AV.av_channel_layout_default(&usual, bestCount);
  const AVChannelLayout *chosen = nullptr;
  for (const AVChannelLayout *l = ACodec->ch_layouts; l->nb_channels != 0; ++l)
    if (l->nb_channels == bestCount && (!chosen || AV.av_channel_layout_compare(l, &usual) == 0))
      chosen = l;
  AV.av_channel_layout_uninit(&usual);
  AVChannelLayout copy{};
  if (chosen && AV.av_channel_layout_copy(&copy, chosen) >= 0) {
    AV.av_channel_layout_uninit(&AEnc->ch_layout);
    AEnc->ch_layout = copy;
  }
}

// A listed format of the same kind of sample when there is one (planar or
// packed alike); else the smallest that holds at least as many bits; else
// the largest.
AVSampleFormat FitSampleFormat(AVSampleFormat AWish, const AVSampleFormat *AListed) {
  if (AWish == AV_SAMPLE_FMT_NONE)
    return AListed[0];
  const AVSampleFormat packedWish = AV.av_get_packed_sample_fmt(AWish);
  const int wishBytes = AV.av_get_bytes_per_sample(AWish);
  AVSampleFormat best = AV_SAMPLE_FMT_NONE;
  int bestBytes = 0;
  for (const AVSampleFormat *p = AListed; *p != AV_SAMPLE_FMT_NONE; ++p) {
    if (*p == AWish)
      return *p;
    if (AV.av_get_packed_sample_fmt(*p) == packedWish)
      return *p;
    const int bytes = AV.av_get_bytes_per_sample(*p);
    const bool enough = bytes >= wishBytes, bestEnough = bestBytes >= wishBytes;
    if (best == AV_SAMPLE_FMT_NONE || (enough && (!bestEnough || bytes < bestBytes)) ||
        (!enough && !bestEnough && bytes > bestBytes)) {
      best = *p;
      bestBytes = bytes;
    }
  }
  return best;
}

// Encoders that refuse other values without listing the ones they take.
struct TUnlistedLimits {
  const char *Encoder;
  int Rate;        // the one rate taken; 0: any
  int MaxChannels;
};
constexpr TUnlistedLimits kUnlisted[] = {
    {"libopencore_amrnb", 8000, 1},
    {"libvo_amrwbenc", 16000, 1},
    {"wmav1", 0, 2},
    {"wmav2", 0, 2},
};

} // namespace

void TCustomFFmpeg::FitAudioToEncoder(AVCodecContext *AEnc, const AVCodec *ACodec) {
  if (!ACodec)
    return;
  FitChannels(AEnc, ACodec);
  if (ACodec->sample_fmts)
    AEnc->sample_fmt = FitSampleFormat(AEnc->sample_fmt, ACodec->sample_fmts);
  const TUnlistedLimits *limits = nullptr;
  for (const TUnlistedLimits &l : kUnlisted)
    if (std::strcmp(ACodec->name, l.Encoder) == 0)
      limits = &l;
  if (limits && AEnc->ch_layout.nb_channels > limits->MaxChannels) {
    AV.av_channel_layout_uninit(&AEnc->ch_layout);
    AV.av_channel_layout_default(&AEnc->ch_layout, limits->MaxChannels);
  }
  const int fixedRates[] = {limits ? limits->Rate : 0, 0};
  const int *rates = ACodec->supported_samplerates ? ACodec->supported_samplerates
                     : fixedRates[0]                ? fixedRates
                                                    : nullptr;
  if (rates) {
    int best = 0;
    for (const int *p = rates; *p; ++p)
      if (!best || Better(*p, best, AEnc->sample_rate))
        best = *p;
    if (best && best != AEnc->sample_rate) {
      FFLogger().LogFmt(this, llWarning, "Requested sampling rate unsupported using closest supported (%d)", best);
      AEnc->sample_rate = best;
    }
  }
}

/*
 * Wraps avformat_find_stream_info. When the header already gives every stream as PCM audio with a
 * rate and channels, the probe size is capped at 8 KiB before the call. The call itself runs under
 * LibraryLock.
 */
#include "media/stream_info.h"

namespace {

constexpr int64_t kPcmProbeBytes = 8 * 1024;

bool IsPcm(AVCodecID AId) {
  // PCM ids fill the range before the first ADPCM id.
  return AId >= AV_CODEC_ID_FIRST_AUDIO && AId < AV_CODEC_ID_ADPCM_IMA_QT;
}

bool HeaderDescribesPcmOnly(const AVFormatContext *AIC) {
  // With no streams yet, or a format whose streams appear only while reading, the header proves
  // nothing.
  if (AIC->nb_streams == 0 || (AIC->ctx_flags & AVFMTCTX_NOHEADER))
    return false;
  for (unsigned i = 0; i < AIC->nb_streams; ++i) {
    const AVCodecParameters *par = AIC->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO || !IsPcm(par->codec_id) || par->sample_rate <= 0 ||
        par->ch_layout.nb_channels <= 0)
      return false;
  }
  return true;
}

} // namespace

int FindStreamInfo(AVFormatContext *AIC) {
  // The cap only lowers: a probesize already at 4 KiB stays at 4 KiB, and 0 or 5 MB becomes 8 KiB.
  if (HeaderDescribesPcmOnly(AIC) && (AIC->probesize <= 0 || AIC->probesize > kPcmProbeBytes))
    AIC->probesize = kPcmProbeBytes;
  std::lock_guard<TCriticalSection> lock(LibraryLock());
  return AV.avformat_find_stream_info(AIC, nullptr);
}

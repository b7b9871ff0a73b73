// Even loudness: the meter of pass 1, the gain stage of pass 2, and the
// engine's pass 1 itself (each input read once more, audio only).
#include "engine/loudness.h"

#include "engine/custom_ffmpeg.h"
#include "engine/sample_layout.h"
#include "media/stream_info.h"
#include "media/wide_file.h"

#include "platform/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

// The oversampled limiter leaves the peaks between its samples this far
// below its limit.
constexpr double kInterSampleMargin = 0.5;
// The limiter's rate, in times the samples' own.
constexpr int kOversampling = 4;
// The share of the progress bar pass 1 takes. It decodes only the sound,
// but its true-peak meter works at 192 kHz: for sound alone (a WAV to MP3)
// it took about as much processor time as the conversion, beside pictures
// (a clip to MP4) about a quarter of the whole.
constexpr double kMeasureShareSound = 0.45;
constexpr double kMeasureSharePictures = 0.2;
// Below this the meter gates everything: silence, nothing to bring up.
constexpr double kSilence = -70.0;

double Decibels(double ALinear) { return ALinear > 0 ? 20.0 * std::log10(ALinear) : -1000.0; }

std::string LayoutText(const AVChannelLayout &ALayout) {
  char text[128] = "";
  if (AV.av_channel_layout_describe(&ALayout, text, sizeof text) < 0)
    return Format("%dc", ALayout.nb_channels);
  return text;
}

// The layout of samples with AChannels channels and native mask AMask (0:
// none known): the mask when it names them, else the usual one for the count.
void LayoutOf(int AChannels, uint64_t AMask, AVChannelLayout &ALayout) {
  if (AMask && AV.av_channel_layout_from_mask(&ALayout, AMask) >= 0 && ALayout.nb_channels == AChannels)
    return;
  AV.av_channel_layout_uninit(&ALayout);
  AV.av_channel_layout_default(&ALayout, AChannels);
}

} // namespace

namespace {

// Float samples as the conversion takes them (TameFloatSamples): a NaN would
// make the whole reading, and so the gain, not a number. The frame's data is
// copied only when it holds such samples.
void TameMeasuredSamples(AVFrame *AFrame) {
  const auto format = static_cast<AVSampleFormat>(AFrame->format);
  const AVSampleFormat packed = AV.av_get_packed_sample_fmt(format);
  if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL)
    return;
  const bool isDouble = packed == AV_SAMPLE_FMT_DBL;
  const bool planar = AV.av_sample_fmt_is_planar(format) != 0;
  const int planes = planar ? AFrame->ch_layout.nb_channels : 1;
  const size_t bytes = static_cast<size_t>(AFrame->nb_samples) * (planar ? 1 : AFrame->ch_layout.nb_channels) *
                       static_cast<size_t>(AV.av_get_bytes_per_sample(packed));
  bool wild = false;
  for (int p = 0; p < planes && !wild; ++p)
    wild = AnyWildFloatSamples(AFrame->extended_data[p], bytes, isDouble);
  if (!wild)
    return;
  if (AV.av_frame_make_writable(AFrame) < 0)
    throw FFmpegException("Loudness filter: out of memory");
  for (int p = 0; p < planes; ++p)
    TameFloatSamples(AFrame->extended_data[p], bytes, isDouble);
}

} // namespace

TLoudnessGain PlanLoudnessGain(const TLoudnessReading &AReading, double ATarget, double ACodecMargin) {
  TLoudnessGain gain;
  if (!AReading.Measured || !std::isfinite(AReading.Integrated) || AReading.Integrated <= kSilence)
    return gain;
  gain.Apply = true;
  gain.GainDB = ATarget - AReading.Integrated;
  gain.Limit = AReading.TruePeak + gain.GainDB > kLoudnessCeiling - ACodecMargin;
  gain.LimitDB = kLoudnessCeiling - ACodecMargin - kInterSampleMargin;
  return gain;
}

double CodecPeakMargin(AVCodecID ACodec) {
  if (ACodec >= AV_CODEC_ID_FIRST_AUDIO && ACodec < AV_CODEC_ID_ADPCM_IMA_QT)
    return 0; // PCM
  switch (ACodec) {
  case AV_CODEC_ID_FLAC:
  case AV_CODEC_ID_ALAC:
  case AV_CODEC_ID_WAVPACK:
  case AV_CODEC_ID_TTA:
  case AV_CODEC_ID_APE:
    return 0;
  case AV_CODEC_ID_MP3:
    return 1.5;
  case AV_CODEC_ID_AAC:
    // Measured on drum hits at 128 kbit/s: MP3 up to 1 dB over its input,
    // AAC up to 3 dB.
    return 3.5;
  default:
    return 2.0;
  }
}

// --- TSampleGraph ---

TSampleGraph::~TSampleGraph() {
  if (FGraph)
    AV.avfilter_graph_free(&FGraph);
}

void TSampleGraph::Open(AVSampleFormat AFormat, int ARate, const AVChannelLayout &ALayout,
                        const std::string &ADescription, AVSampleFormat AOutFormat) {
  const auto fail = [this](const std::string &AWhat, int AErr) {
    AV.avfilter_graph_free(&FGraph);
    FSource = FSink = nullptr;
    throw FFmpegException("Loudness filter: " + AWhat + ": " + AVErrorText(AErr));
  };
  FGraph = AV.avfilter_graph_alloc();
  if (!FGraph)
    throw FFmpegException("Loudness filter: out of memory");
  const char *formatName = AV.av_get_sample_fmt_name(AFormat);
  const std::string layout = LayoutText(ALayout);
  const std::string args = Format("sample_fmt=%s:sample_rate=%d:channel_layout=%s:time_base=1/%d",
                                  formatName ? formatName : "s16", ARate, layout.c_str(), ARate);
  int ret = AV.avfilter_graph_create_filter(&FSource, AV.avfilter_get_by_name("abuffer"), "in", args.c_str(),
                                            nullptr, FGraph);
  if (ret < 0)
    fail("abuffer " + args, ret);
  ret = AV.avfilter_graph_create_filter(&FSink, AV.avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                        FGraph);
  if (ret < 0)
    fail("abuffersink", ret);
  std::string chain = ADescription;
  if (AOutFormat != AV_SAMPLE_FMT_NONE) {
    const char *outName = AV.av_get_sample_fmt_name(AOutFormat);
    chain += Format(",aformat=sample_fmts=%s:sample_rates=%d:channel_layouts=%s", outName ? outName : "s16", ARate,
                    layout.c_str());
  }
  AVFilterInOut *outputs = AV.avfilter_inout_alloc();
  AVFilterInOut *inputs = AV.avfilter_inout_alloc();
  if (!outputs || !inputs) {
    AV.avfilter_inout_free(&outputs);
    AV.avfilter_inout_free(&inputs);
    fail("inout", AVERROR(ENOMEM));
  }
  outputs->name = AV.av_strdup("in");
  outputs->filter_ctx = FSource;
  inputs->name = AV.av_strdup("out");
  inputs->filter_ctx = FSink;
  ret = AV.avfilter_graph_parse_ptr(FGraph, chain.c_str(), &inputs, &outputs, nullptr);
  AV.avfilter_inout_free(&outputs);
  AV.avfilter_inout_free(&inputs);
  if (ret < 0)
    fail(chain, ret);
  ret = AV.avfilter_graph_config(FGraph, nullptr);
  if (ret < 0)
    fail(chain, ret);
}

void TSampleGraph::Push(const AVFrame *AFrame) {
  const int ret =
      AV.av_buffersrc_add_frame_flags(FSource, const_cast<AVFrame *>(AFrame), AV_BUFFERSRC_FLAG_KEEP_REF);
  if (ret < 0 && ret != AVERROR_EOF)
    throw FFmpegException("Loudness filter: " + AVErrorText(ret));
}

bool TSampleGraph::Pull(AVFrame *AFrame) {
  AV.av_frame_unref(AFrame);
  const int ret = AV.av_buffersink_get_frame(FSink, AFrame);
  if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
    return false;
  if (ret < 0)
    throw FFmpegException("Loudness filter: " + AVErrorText(ret));
  return true;
}

// --- TLoudnessMeter ---

TLoudnessMeter::TLoudnessMeter() : FOut(AV.av_frame_alloc()) {
  if (!FOut)
    throw FFmpegException("Loudness filter: out of memory");
}

TLoudnessMeter::~TLoudnessMeter() {
  AV.av_frame_free(&FOut);
  AV.av_channel_layout_uninit(&FLayout);
}

void TLoudnessMeter::Add(const AVFrame *AFrame) {
  if (!FGraph.Opened()) {
    FFormat = AFrame->format;
    FRate = AFrame->sample_rate;
    if (AV.av_channel_layout_copy(&FLayout, &AFrame->ch_layout) < 0 || FLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
      AV.av_channel_layout_uninit(&FLayout);
      AV.av_channel_layout_default(&FLayout, AFrame->ch_layout.nb_channels);
    }
    // The meter's own output is the samples again: nothing is asked of it.
    FGraph.Open(static_cast<AVSampleFormat>(FFormat), FRate, FLayout, "ebur128=peak=true:metadata=1",
                AV_SAMPLE_FMT_NONE);
  }
  if (AFrame->format != FFormat || AFrame->sample_rate != FRate ||
      AFrame->ch_layout.nb_channels != FLayout.nb_channels) {
    FSkipped += AFrame->nb_samples;
    return;
  }
  // The frame's layout may be unnamed where the graph's is the usual one.
  AVFrame *copy = AV.av_frame_clone(AFrame);
  if (!copy)
    throw FFmpegException("Loudness filter: out of memory");
  AV.av_channel_layout_uninit(&copy->ch_layout);
  AV.av_channel_layout_copy(&copy->ch_layout, &FLayout);
  try {
    TameMeasuredSamples(copy);
    FGraph.Push(copy);
  } catch (...) {
    AV.av_frame_free(&copy);
    throw;
  }
  AV.av_frame_free(&copy);
  Collect();
}

void TLoudnessMeter::Collect() {
  while (FGraph.Pull(FOut)) {
    // Each frame carries the integrated loudness so far and the highest true
    // peak so far; the last one that has them holds the whole stream's.
    const AVDictionaryEntry *integrated = AV.av_dict_get(FOut->metadata, "lavfi.r128.I", nullptr, 0);
    const AVDictionaryEntry *peak = AV.av_dict_get(FOut->metadata, "lavfi.r128.true_peak", nullptr, 0);
    if (integrated) {
      FIntegrated = std::strtod(integrated->value, nullptr);
      FAny = true;
    }
    if (peak)
      FPeak = std::max(FPeak, std::strtod(peak->value, nullptr));
  }
}

TLoudnessReading TLoudnessMeter::Finish() {
  TLoudnessReading reading;
  if (FGraph.Opened()) {
    FGraph.Push(nullptr);
    Collect();
  }
  reading.Measured = FAny;
  reading.Integrated = FIntegrated;
  reading.TruePeak = Decibels(FPeak);
  return reading;
}

// --- TLoudnessStage ---

TLoudnessStage::TLoudnessStage(AVSampleFormat APackedFormat, int ARate, const AVChannelLayout &ALayout,
                               const TLoudnessGain &AGain)
    : FIn(AV.av_frame_alloc()), FOut(AV.av_frame_alloc()), FFormat(APackedFormat), FRate(ARate),
      FMask(ALayout.order == AV_CHANNEL_ORDER_NATIVE ? ALayout.u.mask : 0),
      FSampleBytes(AV.av_get_bytes_per_sample(APackedFormat) * ALayout.nb_channels) {
  if (!FIn || !FOut) {
    AV.av_frame_free(&FIn);
    AV.av_frame_free(&FOut);
    throw FFmpegException("Loudness filter: out of memory");
  }
  AV.av_channel_layout_copy(&FLayout, &ALayout);
  std::string chain = Format("volume=volume=%.4fdB:precision=double", AGain.GainDB);
  // The limiter works on four times the rate, where the peaks between the
  // samples show (sharp sounds go more than 3 dB over their samples). Its
  // look-ahead comes out at the end ("latency"), so no sample is lost or
  // shifted; its own auto-level would undo the gain.
  if (AGain.Limit)
    chain += Format(",aresample=%d,alimiter=limit=%.6f:level=0:latency=1:attack=5:release=50,aresample=%d",
                    ARate * kOversampling, std::pow(10.0, AGain.LimitDB / 20), ARate);
  try {
    FGraph.Open(APackedFormat, ARate, FLayout, chain, APackedFormat);
  } catch (...) {
    AV.av_frame_free(&FIn);
    AV.av_frame_free(&FOut);
    AV.av_channel_layout_uninit(&FLayout);
    throw;
  }
}

TLoudnessStage::~TLoudnessStage() {
  AV.av_frame_free(&FIn);
  AV.av_frame_free(&FOut);
  AV.av_channel_layout_uninit(&FLayout);
}

bool TLoudnessStage::Fits(AVSampleFormat APackedFormat, int ARate, int AChannels, uint64_t AMask) const {
  return APackedFormat == FFormat && ARate == FRate && AChannels == FLayout.nb_channels &&
         (AMask == 0 || AMask == FMask);
}

void TLoudnessStage::Process(const uint8_t *AData, int64_t ABytes) {
  FOutput.clear();
  FOutputLag = FHeld;
  const int samples = FSampleBytes > 0 ? static_cast<int>(ABytes / FSampleBytes) : 0;
  if (samples <= 0)
    return;
  AV.av_frame_unref(FIn);
  FIn->nb_samples = samples;
  FIn->format = FFormat;
  FIn->sample_rate = FRate;
  AV.av_channel_layout_copy(&FIn->ch_layout, &FLayout);
  if (AV.av_frame_get_buffer(FIn, 0) < 0)
    throw FFmpegException("Loudness filter: out of memory");
  std::memcpy(FIn->data[0], AData, static_cast<size_t>(samples) * static_cast<size_t>(FSampleBytes));
  FGraph.Push(FIn);
  FHeld += samples;
  Collect();
}

void TLoudnessStage::Drain() {
  FOutput.clear();
  FOutputLag = FHeld;
  FDrained = true;
  FGraph.Push(nullptr);
  Collect();
}

void TLoudnessStage::Collect() {
  while (FGraph.Pull(FOut)) {
    const size_t bytes = static_cast<size_t>(FOut->nb_samples) * static_cast<size_t>(FSampleBytes);
    FOutput.insert(FOutput.end(), FOut->data[0], FOut->data[0] + bytes);
    FHeld -= FOut->nb_samples;
  }
}

// --- The engine's side ---

void TCustomFFmpeg::OptLoudness(const std::string &AValue) {
  if (AValue.empty() || AValue == "0" || AValue == "off") {
    Floudness = 0;
    return;
  }
  char *end = nullptr;
  const double target = std::strtod(AValue.c_str(), &end);
  if (end == AValue.c_str() || *end != '\0' || !(target >= kLoudnessLowest && target <= kLoudnessHighest))
    throw FFmpegException(Format("Invalid loudness target %s: give LUFS from %.0f to %.0f", AValue.c_str(),
                                 kLoudnessLowest, kLoudnessHighest));
  Floudness = target;
}

int64_t TCustomFFmpeg::LoudnessProgress(int64_t ADuration) const {
  if (FLoudnessShare <= 0 || FTotalOutputDuration <= 0)
    return ADuration;
  const double total = static_cast<double>(FTotalOutputDuration);
  const double done = std::clamp(static_cast<double>(ADuration), 0.0, total);
  return static_cast<int64_t>(FLoudnessShare * total + (1.0 - FLoudnessShare) * done);
}

TLoudnessStage *TCustomFFmpeg::LoudnessStage(TAVOutputStream &AOst, const TAVInputStream &AIst,
                                             AVSampleFormat AFormat, int ARate, int AChannels, uint64_t AMask) {
  if (Floudness == 0 || !AIst.loudness)
    return nullptr;
  if (AOst.loudness && (AOst.loudness->Drained() || AOst.loudness->Fits(AFormat, ARate, AChannels, AMask)))
    return AOst.loudness.get();
  if (AOst.loudness_planned && !AOst.loudness)
    return nullptr;
  const bool again = AOst.loudness_planned;
  AOst.loudness_planned = true;
  const TLoudnessGain gain = PlanLoudnessGain(*AIst.loudness, Floudness, CodecPeakMargin(AOst.enc_ctx->codec_id));
  if (!gain.Apply) {
    FFLogger().LogFmt(this, llWarning, "Input stream #%d.%d is silent to the loudness meter: its level is kept",
                      AIst.file_index, AIst.index);
    return nullptr;
  }
  // Samples that change their format midway get a stage for the new one;
  // the few the old one still held are let go.
  if (again)
    FFLogger().LogFmt(this, llInfo, "Input stream #%d.%d changed its samples: loudness stage made anew",
                      AIst.file_index, AIst.index);
  FFLogger().LogFmt(this, llInfo, "Output stream #%d.%d: loudness gain %.1f dB%s", AOst.file_index, AOst.index,
                    gain.GainDB, gain.Limit ? Format(", limited to %.1f dBFS", gain.LimitDB).c_str() : "");
  AVChannelLayout layout{};
  LayoutOf(AChannels, AMask, layout);
  try {
    AOst.loudness = std::make_shared<TLoudnessStage>(AFormat, ARate, layout, gain);
  } catch (...) {
    AV.av_channel_layout_uninit(&layout);
    throw;
  }
  AV.av_channel_layout_uninit(&layout);
  return AOst.loudness.get();
}

namespace {

// One decoder of pass 1, closed through the engine (which tracks every codec
// it opens) before it is freed.
struct TMeasuredStream {
  int StreamIndex = -1;  // in the reopened file
  TAVInputStream *Ist = nullptr;
  AVCodecContext *Decoder = nullptr;
  std::unique_ptr<TLoudnessMeter> Meter;
  bool Done = false;
};

} // namespace

void TCustomFFmpeg::MeasureLoudness() {
  FLoudnessShare = 0;
  if (Floudness == 0)
    return;
  // The input streams behind encoded audio outputs, per input file.
  std::map<int32_t, std::vector<TAVInputStream *>> wanted;
  for (const auto &ostPtr : FPlan.OutputStreams) {
    TAVOutputStream &ost = *ostPtr;
    if (ost.st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || ost.source_index < 0)
      continue;
    TAVInputStream &ist = *FPlan.InputStreams[static_cast<size_t>(ost.source_index)];
    if (!ost.encoding_needed) {
      // A copy passes the packets on untouched: there are no samples to
      // change. The user asked for the copy; it stays one.
      FFLogger().LogFmt(this, llWarning,
                        "Output stream #%d.%d copies its audio: its loudness is left as it is (encode it to even it)",
                        ost.file_index, ost.index);
      continue;
    }
    if (!ist.loudness) {
      ist.loudness = std::make_shared<TLoudnessReading>();
      wanted[ist.file_index].push_back(&ist);
    }
  }
  if (wanted.empty())
    return;
  const bool pictures = std::any_of(FPlan.OutputStreams.begin(), FPlan.OutputStreams.end(), [](const auto &AOst) {
    return AOst->encoding_needed && AOst->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  });
  FLoudnessShare = pictures ? kMeasureSharePictures : kMeasureShareSound;

  int64_t measuredBefore = 0; // µs of earlier inputs (join mode), for the progress
  for (auto &[file, streams] : wanted) {
    if (FBroken)
      return;
    const std::string name = InputFileName(file);
    AVFormatContext *ic = nullptr;
    int ret = OpenInputFormat(&ic, WideFileNameToURL(name), Finput_files[static_cast<size_t>(file)]->iformat, nullptr);
    if (ret >= 0)
      ret = FindStreamInfo(ic);
    if (ret < 0) {
      // An input that cannot be read twice (a pipe) converts at its own level.
      FFLogger().LogFmt(this, llWarning, "%s: cannot be read again to measure its loudness (%s): level kept",
                        name.c_str(), AVErrorText(ret).c_str());
      if (ic)
        CloseInputFormat(&ic);
      for (TAVInputStream *ist : streams)
        ist->loudness->Measured = false;
      continue;
    }

    std::vector<TMeasuredStream> measured;
    const auto closeAll = [&] {
      for (TMeasuredStream &m : measured) {
        CloseCodec(m.Decoder);
        AV.avcodec_free_context(&m.Decoder);
      }
      CloseInputFormat(&ic);
    };
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    try {
      for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;
      for (TAVInputStream *ist : streams) {
        const int index = ist->st->index;
        if (index >= static_cast<int>(ic->nb_streams) ||
            ic->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
          continue;
        AVStream *st = ic->streams[index];
        const AVCodec *codec =
            ist->dec_ctx && ist->dec_ctx->codec ? ist->dec_ctx->codec : AV.avcodec_find_decoder(st->codecpar->codec_id);
        TMeasuredStream m;
        m.StreamIndex = index;
        m.Ist = ist;
        m.Decoder = AV.avcodec_alloc_context3(codec);
        if (!m.Decoder || !codec || AV.avcodec_parameters_to_context(m.Decoder, st->codecpar) < 0) {
          AV.avcodec_free_context(&m.Decoder);
          continue;
        }
        m.Decoder->pkt_timebase = st->time_base;
        if (OpenDecoder(m.Decoder, codec, nullptr) < 0) {
          AV.avcodec_free_context(&m.Decoder);
          continue;
        }
        m.Meter = std::make_unique<TLoudnessMeter>();
        st->discard = AVDISCARD_DEFAULT;
        measured.push_back(std::move(m));
      }

      // From where the conversion starts ("ss") to where it ends ("t"), on
      // the clock of the main loop (the file's offset applied).
      const int64_t offset = Finput_files_ts_offset[static_cast<size_t>(file)];
      if (Fstart_time != 0) {
        const int64_t ts = Fstart_time - offset;
        AV.avformat_seek_file(ic, -1, INT64_MIN, ts, ts, 0);
      }
      const int64_t end = Frecording_time == INT64_MAX ? INT64_MAX : Fstart_time + Frecording_time;
      int64_t position = 0; // µs measured in this file
      int64_t lastReport = AV.av_gettime_relative();
      const auto feed = [&](TMeasuredStream &AStream, AVFrame *AFrame) {
        const AVRational tb = ic->streams[AStream.StreamIndex]->time_base;
        const int64_t stamp = AFrame->best_effort_timestamp;
        if (stamp != AV_NOPTS_VALUE) {
          const int64_t t = AV.av_rescale_q(stamp, tb, AV_TIME_BASE_Q) + offset;
          if (t >= end) {
            AStream.Done = true;
            return;
          }
          if (t < Fstart_time)
            return;
          position = std::max(position, t - Fstart_time);
        }
        AStream.Meter->Add(AFrame);
      };
      const auto decode = [&](TMeasuredStream &AStream, const AVPacket *APkt) {
        if (AV.avcodec_send_packet(AStream.Decoder, APkt) < 0 && APkt)
          return; // a damaged packet: the conversion reports it, the meter goes on
        while (!AStream.Done && AV.avcodec_receive_frame(AStream.Decoder, frame) >= 0) {
          feed(AStream, frame);
          AV.av_frame_unref(frame);
        }
      };

      pkt = AV.av_packet_alloc();
      frame = AV.av_frame_alloc();
      if (!pkt || !frame)
        throw FFmpegException("av_mallocz fail");
      for (;;) {
        WaitWhilePaused();
        if (FBroken)
          break;
        if (std::all_of(measured.begin(), measured.end(), [](const TMeasuredStream &m) { return m.Done; }))
          break;
        ret = AV.av_read_frame(ic, pkt);
        if (ret == AVERROR(EAGAIN)) {
          AV.av_usleep(10000);
          continue;
        }
        if (ret < 0)
          break;
        for (TMeasuredStream &m : measured)
          if (m.StreamIndex == pkt->stream_index && !m.Done)
            decode(m, pkt);
        AV.av_packet_unref(pkt);
        const int64_t now = AV.av_gettime_relative();
        if (now - lastReport > ReportInterval && FOnProgress) {
          lastReport = now;
          FOnProgress(this, file, -1, -1, -1.0f, 0.0f, 0,
                      static_cast<int64_t>(FLoudnessShare * static_cast<double>(measuredBefore + position)),
                      FTotalOutputDuration);
        }
      }
      if (!FBroken) {
        for (TMeasuredStream &m : measured) {
          if (!m.Done)
            decode(m, nullptr);
          TLoudnessReading reading = m.Meter->Finish();
          // "vol" scales the samples before the audio path sees them.
          if (Faudio_volume != 256) {
            const double shift = Decibels(Faudio_volume / 256.0);
            reading.Integrated += shift;
            reading.TruePeak += shift;
          }
          *m.Ist->loudness = reading;
          FFLogger().LogFmt(this, llInfo, "Loudness of input stream #%d.%d: %.1f LUFS, true peak %.1f dBTP",
                            m.Ist->file_index, m.Ist->index, reading.Integrated, reading.TruePeak);
        }
      }
      measuredBefore += position;
    } catch (...) {
      AV.av_packet_free(&pkt);
      AV.av_frame_free(&frame);
      closeAll();
      throw;
    }
    AV.av_packet_free(&pkt);
    AV.av_frame_free(&frame);
    closeAll();
  }
}

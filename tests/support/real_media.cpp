#include "tests/support/real_media.h"
#include "tests/support/fixtures.h"

#include "media/ffmpeg_loader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void Check(int ret, const std::string &what) {
  if (ret < 0)
    throw std::runtime_error(what + ": " + AVErrorText(ret));
}

struct TPacketDeleter {
  void operator()(AVPacket *p) const { AV.av_packet_free(&p); }
};
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;

// One track while it is made: its graph, encoder and stream, and every
// packet it gave (stamps in the encoder's time base until the header is
// written).
struct TMaking {
  const TTrackSpec *Wanted = nullptr;
  AVFilterGraph *Graph = nullptr;
  AVFilterContext *Sink = nullptr;
  AVCodecContext *Enc = nullptr;
  AVStream *Stream = nullptr;
  std::vector<TPacketPtr> Packets;
  ~TMaking() {
    AV.avfilter_graph_free(&Graph);
    AV.avcodec_free_context(&Enc);
  }
};

const char *const AssHeader = "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: 384\r\nPlayResY: 288\r\n\r\n"
                             "[V4+ Styles]\r\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                             "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
                             "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
                             "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0"
                             "\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                             "Effect, Text\r\n";

void OpenGraph(TMaking &t, const std::string &chain, bool video) {
  t.Graph = AV.avfilter_graph_alloc();
  Check(AV.avfilter_graph_create_filter(&t.Sink, AV.avfilter_get_by_name(video ? "buffersink" : "abuffersink"), "out",
                                        nullptr, nullptr, t.Graph),
        "fixture sink");
  AVFilterInOut *outputs = nullptr;
  AVFilterInOut *inputs = AV.avfilter_inout_alloc();
  inputs->name = AV.av_strdup("out");
  inputs->filter_ctx = t.Sink;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  const int ret = AV.avfilter_graph_parse_ptr(t.Graph, chain.c_str(), &inputs, &outputs, nullptr);
  AV.avfilter_inout_free(&inputs);
  AV.avfilter_inout_free(&outputs);
  Check(ret, "fixture graph " + chain);
  Check(AV.avfilter_graph_config(t.Graph, nullptr), "fixture graph config " + chain);
}

void Collect(TMaking &t) {
  for (;;) {
    TPacketPtr pkt(AV.av_packet_alloc());
    if (AV.avcodec_receive_packet(t.Enc, pkt.get()) < 0)
      return;
    t.Packets.push_back(std::move(pkt));
  }
}

void OpenTrack(TMaking &t, AVFormatContext *oc) {
  const TTrackSpec &s = *t.Wanted;
  const AVCodec *codec = AV.avcodec_find_encoder_by_name(s.Codec.c_str());
  if (!codec)
    throw std::runtime_error("no encoder " + s.Codec);
  t.Enc = AV.avcodec_alloc_context3(codec);
  for (const auto &[name, value] : s.CodecOptions)
    Check(AV.av_opt_set(t.Enc, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN), "fixture option " + name);
  if (s.Kind == "subtitle") {
    t.Enc->time_base = AVRational{1, 1000};
    t.Enc->subtitle_header = static_cast<uint8_t *>(AV.av_mallocz(std::strlen(AssHeader) + 1));
    std::memcpy(t.Enc->subtitle_header, AssHeader, std::strlen(AssHeader));
    t.Enc->subtitle_header_size = static_cast<int>(std::strlen(AssHeader));
  } else if (s.Kind == "audio") {
    const AVSampleFormat fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    std::string layout = s.Channels == 1 ? "mono" : s.Channels == 2 ? "stereo" : s.Channels == 6 ? "5.1" : "7.1";
    OpenGraph(t,
              s.Source + ",aformat=sample_fmts=" + AV.av_get_sample_fmt_name(fmt) + ":channel_layouts=" + layout,
              false);
    t.Enc->sample_fmt = fmt;
    t.Enc->sample_rate = AV.av_buffersink_get_sample_rate(t.Sink);
    AV.av_channel_layout_default(&t.Enc->ch_layout, s.Channels);
    t.Enc->time_base = AVRational{1, t.Enc->sample_rate};
    if (!t.Enc->bit_rate)
      t.Enc->bit_rate = 96000;
  } else {
    AVPixelFormat fmt = t.Enc->pix_fmt != AV_PIX_FMT_NONE ? t.Enc->pix_fmt
                        : codec->pix_fmts                  ? codec->pix_fmts[0]
                                                           : AV_PIX_FMT_YUV420P;
    OpenGraph(t, s.Source + ",format=pix_fmts=" + AV.av_get_pix_fmt_name(fmt), true);
    t.Enc->width = AV.av_buffersink_get_w(t.Sink);
    t.Enc->height = AV.av_buffersink_get_h(t.Sink);
    t.Enc->pix_fmt = fmt;
    t.Enc->time_base = AV.av_buffersink_get_time_base(t.Sink);
    t.Enc->framerate = AV.av_buffersink_get_frame_rate(t.Sink);
    const AVRational sar = AV.av_buffersink_get_sample_aspect_ratio(t.Sink);
    t.Enc->sample_aspect_ratio = sar.num > 0 ? sar : AVRational{1, 1};
  }
  if (oc->oformat->flags & AVFMT_GLOBALHEADER)
    t.Enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(AV.avcodec_open2(t.Enc, codec, nullptr), "fixture encoder " + s.Codec);
  if (s.Kind == "audio" && t.Enc->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
    AV.av_buffersink_set_frame_size(t.Sink, static_cast<unsigned>(t.Enc->frame_size));
  t.Stream = AV.avformat_new_stream(oc, nullptr);
  Check(AV.avcodec_parameters_from_context(t.Stream->codecpar, t.Enc), "fixture stream");
  t.Stream->time_base = t.Enc->time_base;
  if (s.Kind == "cover")
    t.Stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  if (!s.Language.empty())
    AV.av_dict_set(&t.Stream->metadata, "language", s.Language.c_str(), 0);
  if (s.DisplayMatrix.size() == 9) {
    uint8_t *data = AV.av_stream_new_side_data(t.Stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!data)
      throw std::runtime_error("fixture display matrix");
    std::memcpy(data, s.DisplayMatrix.data(), 9 * sizeof(int32_t));
  }
}

void EncodeTrack(TMaking &t) {
  const TTrackSpec &s = *t.Wanted;
  if (s.Kind == "subtitle") {
    std::vector<uint8_t> buf(65536);
    size_t pos = 0;
    while (pos < s.Source.size()) {
      const size_t end = std::min(s.Source.find(';', pos), s.Source.size());
      const std::string cue = s.Source.substr(pos, end - pos);
      pos = end + 1;
      const size_t c1 = cue.find(','), c2 = cue.find(',', c1 + 1);
      const double from = std::stod(cue.substr(0, c1)), to = std::stod(cue.substr(c1 + 1, c2 - c1 - 1));
      std::string ass = "0,0,Default,,0,0,0,," + cue.substr(c2 + 1);
      AVSubtitleRect rect{};
      rect.type = SUBTITLE_ASS;
      rect.ass = ass.data();
      // Bitmap encoders take a white box at "x:y:w:h" instead of text.
      std::vector<uint8_t> box;
      uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
      if (s.Codec == "dvdsub" || s.Codec == "dvbsub") {
        int x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(cue.substr(c2 + 1).c_str(), "%d:%d:%d:%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0)
          throw std::runtime_error("bitmap cue needs x:y:w:h, got " + cue);
        box.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 1);
        rect = AVSubtitleRect{};
        rect.type = SUBTITLE_BITMAP;
        rect.x = x;
        rect.y = y;
        rect.w = w;
        rect.h = h;
        rect.nb_colors = 4;
        rect.data[0] = box.data();
        rect.linesize[0] = w;
        rect.data[1] = reinterpret_cast<uint8_t *>(palette);
        rect.linesize[1] = 4 * 4;
      }
      AVSubtitleRect *rects[] = {&rect};
      AVSubtitle sub{};
      sub.format = rect.type == SUBTITLE_BITMAP ? 0 : 1;
      sub.end_display_time = static_cast<uint32_t>((to - from) * 1000);
      sub.num_rects = 1;
      sub.rects = rects;
      sub.pts = static_cast<int64_t>(from * AV_TIME_BASE);
      const int n = AV.avcodec_encode_subtitle(t.Enc, buf.data(), static_cast<int>(buf.size()), &sub);
      Check(n, "fixture subtitle");
      TPacketPtr pkt(AV.av_packet_alloc());
      Check(AV.av_new_packet(pkt.get(), n), "fixture subtitle packet");
      std::memcpy(pkt->data, buf.data(), static_cast<size_t>(n));
      pkt->pts = pkt->dts = static_cast<int64_t>(from * 1000);
      pkt->duration = static_cast<int64_t>((to - from) * 1000);
      pkt->flags |= AV_PKT_FLAG_KEY;
      t.Packets.push_back(std::move(pkt));
    }
    return;
  }
  AVFrame *frame = AV.av_frame_alloc();
  for (;;) {
    const int ret = AV.av_buffersink_get_frame(t.Sink, frame);
    if (ret == AVERROR_EOF || (s.Kind == "cover" && !t.Packets.empty()))
      break;
    Check(ret, "fixture source");
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    Check(AV.avcodec_send_frame(t.Enc, frame), "fixture encode");
    AV.av_frame_unref(frame);
    Collect(t);
  }
  AV.av_frame_free(&frame);
  AV.avcodec_send_frame(t.Enc, nullptr);
  Collect(t);
  if (s.Kind == "cover" && t.Packets.size() > 1)
    t.Packets.resize(1);
}

void Make(const TMediaSpec &s, const std::string &path) {
  const AVOutputFormat *format = s.Format.empty() ? AV.av_guess_format(nullptr, s.Name.c_str(), nullptr)
                                                  : AV.av_guess_format(s.Format.c_str(), nullptr, nullptr);
  AVFormatContext *oc = nullptr;
  Check(AV.avformat_alloc_output_context2(&oc, format, nullptr, path.c_str()), "fixture format");
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> ocOwner(oc, [](AVFormatContext *c) {
    if (c->pb)
      AV.avio_closep(&c->pb);
    AV.avformat_free_context(c);
  });
  std::vector<std::unique_ptr<TMaking>> tracks;
  for (const TTrackSpec &track : s.Tracks) {
    tracks.push_back(std::make_unique<TMaking>());
    tracks.back()->Wanted = &track;
    OpenTrack(*tracks.back(), oc);
  }
  for (auto &t : tracks)
    EncodeTrack(*t);
  for (const auto &[key, value] : s.Tags)
    AV.av_dict_set(&oc->metadata, key.c_str(), value.c_str(), 0);
  Check(AV.avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "fixture open " + path);
  AVDictionary *opts = nullptr;
  for (const auto &[key, value] : s.MuxerOptions)
    AV.av_dict_set(&opts, key.c_str(), value.c_str(), 0);
  const int header = AV.avformat_write_header(oc, &opts);
  AV.av_dict_free(&opts);
  Check(header, "fixture header");

  // Every packet in the stream's time base, moved by the track's start, then
  // written in time order (covers first).
  struct TItem {
    double At;
    int Order;
    AVPacket *Pkt;
  };
  std::vector<TItem> items;
  for (size_t i = 0; i < tracks.size(); ++i) {
    TMaking &t = *tracks[i];
    const AVRational tb = t.Stream->time_base;
    const int64_t shift = AV.av_rescale_q(static_cast<int64_t>(std::llround(t.Wanted->Start * 1000000)),
                                          AVRational{1, 1000000}, tb);
    for (auto &p : t.Packets) {
      AV.av_packet_rescale_ts(p.get(), t.Enc->time_base, tb);
      if (p->pts != AV_NOPTS_VALUE)
        p->pts += shift;
      if (p->dts != AV_NOPTS_VALUE)
        p->dts += shift;
      p->stream_index = t.Stream->index;
      const int64_t stamp = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
      const double at = t.Wanted->Kind == "cover" ? -1e9 : stamp * av_q2d(tb);
      items.push_back({at, static_cast<int>(items.size()), p.get()});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const TItem &a, const TItem &b) { return a.At < b.At; });
  for (const TItem &item : items)
    Check(AV.av_interleaved_write_frame(oc, item.Pkt), "fixture write");
  Check(AV.av_write_trailer(oc), "fixture trailer");
}

void AfterWriting(const std::string &path, TAfterWriting after) {
  if (after == awWhole)
    return;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t keep = bytes.size() * 6 / 10;
  if (after == awWithoutIndex) {
    const size_t idx = bytes.rfind("idx1");
    if (idx == std::string::npos)
      throw std::runtime_error("fixture has no idx1: " + path);
    keep = idx;
  }
  fs::resize_file(path, keep);
}

} // namespace

std::string MakeMedia(const TMediaSpec &ASpec) {
  const fs::path path = fs::path(FixtureDir()) / ASpec.Name;
  if (fs::exists(path) && fs::file_size(path) > 0)
    return path.string();
  const fs::path tmp = fs::path(path.string() + ".part" + std::to_string(::getpid()));
  try {
    Make(ASpec, tmp.string());
    AfterWriting(tmp.string(), ASpec.After);
  } catch (...) {
    fs::remove(tmp);
    throw;
  }
  fs::rename(tmp, path);
  return path.string();
}

std::string FlashVideo(int AWidth, int AHeight, const std::string &ARate, double ASeconds, double AMarkAt) {
  char text[512];
  std::snprintf(text, sizeof text,
                "color=c=black:s=%dx%d:r=%s:d=%g,drawbox=x=0:y=0:w=%d:h=%d:c=white:t=fill:"
                "enable='between(t,%g,%g)'",
                AWidth, AHeight, ARate.c_str(), ASeconds, AWidth / 2, AHeight / 2, AMarkAt - 0.001,
                AMarkAt + 0.07);
  return text;
}

std::string BurstAudio(int ASampleRate, double ASeconds, double AMarkAt) {
  char text[512];
  std::snprintf(text, sizeof text, "aevalsrc=exprs='if(between(t,%g,%g),0.5*sin(2*PI*1000*t),0)':s=%d:d=%g", AMarkAt,
                AMarkAt + 0.1, ASampleRate, ASeconds);
  return text;
}

std::vector<int32_t> TurnMatrix(int ADegrees, bool AMirror) {
  // A point (x, y) of the stored picture, y downwards, is shown at
  // (a*x + c*y, b*x + d*y); a clockwise quarter turn shows (x, y) at (-y, x).
  const double r = ADegrees * M_PI / 180.0;
  double a = std::cos(r), b = std::sin(r), c = -std::sin(r), d = std::cos(r);
  if (AMirror) {
    a = -a;
    b = -b;
  }
  const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
  return {fixed(a), fixed(b), 0, fixed(c), fixed(d), 0, 0, 0, 1 << 30};
}

int TDecodedFacts::Count(const std::string &AType, bool ACovers) const {
  return static_cast<int>(std::count_if(Streams.begin(), Streams.end(), [&](const TStreamFacts &s) {
    return s.Type == AType && s.Cover == ACovers;
  }));
}

const TStreamFacts *TDecodedFacts::First(const std::string &AType) const {
  for (const auto &s : Streams)
    if (s.Type == AType && !s.Cover)
      return &s;
  return nullptr;
}

TDecodedFacts DecodeFacts(const std::string &APath) {
  TDecodedFacts facts;
  AVFormatContext *ic = nullptr;
  int ret = AV.avformat_open_input(&ic, APath.c_str(), nullptr, nullptr);
  if (ret < 0) {
    facts.Error = AVErrorText(ret);
    return facts;
  }
  std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> icOwner(&ic, [](AVFormatContext **c) {
    AV.avformat_close_input(c);
  });
  if ((ret = AV.avformat_find_stream_info(ic, nullptr)) < 0) {
    facts.Error = AVErrorText(ret);
    return facts;
  }
  facts.Container = ic->iformat->name;
  facts.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration / 1e6;
  std::vector<AVCodecContext *> decoders(ic->nb_streams, nullptr);
  int video = -1, audio = -1;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream *st = ic->streams[i];
    TStreamFacts s;
    const char *type = AV.av_get_media_type_string(st->codecpar->codec_type);
    s.Type = type ? type : "unknown";
    s.Codec = AV.avcodec_get_name(st->codecpar->codec_id);
    s.Cover = st->disposition & AV_DISPOSITION_ATTACHED_PIC;
    for (int k = 0; k < st->nb_side_data; ++k)
      s.HasDisplayMatrix = s.HasDisplayMatrix || st->side_data[k].type == AV_PKT_DATA_DISPLAYMATRIX;
    s.Width = st->codecpar->width;
    s.Height = st->codecpar->height;
    s.SampleRate = st->codecpar->sample_rate;
    s.Channels = st->codecpar->ch_layout.nb_channels;
    facts.Streams.push_back(s);
    const bool decode = (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !s.Cover) ||
                        st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    const AVCodec *codec = decode ? AV.avcodec_find_decoder(st->codecpar->codec_id) : nullptr;
    if (!codec)
      continue;
    AVCodecContext *dec = AV.avcodec_alloc_context3(codec);
    AV.avcodec_parameters_to_context(dec, st->codecpar);
    dec->pkt_timebase = st->time_base;
    if (AV.avcodec_open2(dec, codec, nullptr) < 0) {
      AV.avcodec_free_context(&dec);
      continue;
    }
    decoders[i] = dec;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video < 0)
      video = static_cast<int>(i);
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0)
      audio = static_cast<int>(i);
  }

  SwsContext *gray = nullptr;
  SwrContext *mono = nullptr;
  bool noMono = false;
  std::vector<uint8_t> plane;
  std::vector<float> samples;
  double combSum = 0;
  int combCount = 0;
  bool lastFlash = false;
  double lastLoud = -1;
  AVFrame *frame = AV.av_frame_alloc();
  AVPacket *pkt = AV.av_packet_alloc();
  const auto take = [&](unsigned index) {
    AVCodecContext *dec = decoders[index];
    const AVStream *st = ic->streams[index];
    TStreamFacts &s = facts.Streams[index];
    while (AV.avcodec_receive_frame(dec, frame) >= 0) {
      const int64_t stamp = frame->best_effort_timestamp;
      const double at = stamp == AV_NOPTS_VALUE ? -1 : stamp * av_q2d(st->time_base);
      if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        const double length = static_cast<double>(frame->nb_samples) / frame->sample_rate;
        if (s.First < 0 && at >= -1e6)
          s.First = at;
        s.Last = std::max(s.Last, at + length);
        s.Frames += frame->nb_samples;
        if (static_cast<int>(index) == audio && !noMono) {
          if (!mono) {
            AVChannelLayout out = AV_CHANNEL_LAYOUT_MONO;
            if (AV.swr_alloc_set_opts2(&mono, &out, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                                       static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                       nullptr) < 0 ||
                AV.swr_init(mono) < 0) {
              AV.swr_free(&mono);
              noMono = true; // the burst stays unseen (-1)
              AV.av_frame_unref(frame);
              continue;
            }
          }
          samples.resize(static_cast<size_t>(frame->nb_samples) + 64);
          uint8_t *outp = reinterpret_cast<uint8_t *>(samples.data());
          const int n = AV.swr_convert(mono, &outp, static_cast<int>(samples.size()),
                                       const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
          // A burst begins with a loud sample after a tenth of a second of quiet.
          for (int k = 0; k < n; ++k) {
            if (std::fabs(samples[static_cast<size_t>(k)]) <= 0.05f)
              continue;
            const double t = at + static_cast<double>(k) / frame->sample_rate;
            if (facts.BurstAt < 0)
              facts.BurstAt = t;
            if (lastLoud < 0 || t - lastLoud > 0.1)
              facts.Bursts.push_back(t);
            lastLoud = t;
          }
        }
      } else {
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        const double length = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(st->time_base)
                              : rate.num > 0       ? 1.0 / av_q2d(rate)
                                                   : 0.04;
        if (s.First < 0)
          s.First = at;
        s.Last = std::max(s.Last, at + length);
        ++s.Frames;
        if (static_cast<int>(index) == video) {
          const int w = frame->width, h = frame->height;
          gray = AV.sws_getCachedContext(gray, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                         AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr);
          if (!gray) {
            AV.av_frame_unref(frame);
            continue;
          }
          plane.resize(static_cast<size_t>(w) * h);
          uint8_t *dst[4] = {plane.data(), nullptr, nullptr, nullptr};
          int lines[4] = {w, 0, 0, 0};
          AV.sws_scale(gray, frame->data, frame->linesize, 0, h, dst, lines);
          // The flash: more than a twentieth of the picture bright.
          int64_t bright = 0, sumX = 0, sumY = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              if (plane[static_cast<size_t>(y) * w + x] > 128) {
                ++bright;
                sumX += x;
                sumY += y;
              }
          const bool flash = bright * 20 > static_cast<int64_t>(w) * h;
          if (flash && !lastFlash)
            facts.Flashes.push_back(at);
          lastFlash = flash;
          if (s.Frames == 1 && h >= 16) {
            int number = 0;
            for (int k = 0; k < 8; ++k) {
              const bool white = plane[static_cast<size_t>(h / 16) * w + (2 * k + 1) * w / 16] > 128;
              if (k < 7)
                number |= white << k;
              else if (white)
                facts.FirstNumber = number;
            }
          }
          if (facts.FlashAt < 0 && flash) {
            facts.FlashAt = at;
            facts.FlashX = (static_cast<double>(sumX) / bright + 0.5) / w;
            facts.FlashY = (static_cast<double>(sumY) / bright + 0.5) / h;
          }
          // Combing: pixels brighter or darker than both rows around them
          // (the other field) by a clear step.
          int64_t combed = 0;
          for (int y = 1; y + 1 < h; ++y)
            for (int x = 0; x < w; ++x) {
              const int p = plane[static_cast<size_t>(y) * w + x];
              const int up = plane[static_cast<size_t>(y - 1) * w + x];
              const int down = plane[static_cast<size_t>(y + 1) * w + x];
              combed += (p - up) * (p - down) > 900;
            }
          combSum += 100.0 * static_cast<double>(combed) / (static_cast<double>(w) * h);
          ++combCount;
        }
      }
      AV.av_frame_unref(frame);
    }
  };
  while (AV.av_read_frame(ic, pkt) >= 0) {
    const unsigned index = static_cast<unsigned>(pkt->stream_index);
    if (index < decoders.size() && decoders[index] && AV.avcodec_send_packet(decoders[index], pkt) >= 0)
      take(index);
    AV.av_packet_unref(pkt);
  }
  for (unsigned i = 0; i < decoders.size(); ++i)
    if (decoders[i]) {
      AV.avcodec_send_packet(decoders[i], nullptr);
      take(i);
      AV.avcodec_free_context(&decoders[i]);
    }
  facts.Combing = combCount ? combSum / combCount : 0;
  AV.av_frame_free(&frame);
  AV.av_packet_free(&pkt);
  AV.sws_freeContext(gray);
  AV.swr_free(&mono);
  return facts;
}

/*
 * Builds test clips by running filter-graph sources through encoders into a muxer, caching each
 * clip by name under FixtureDir(). Clip returns a cached non-empty file or has Make write a
 * per-process temporary that is renamed into place. Make opens one TLane per video or audio graph
 * and adds the subtitle and cover streams and the chapters before the header. After the header it
 * writes the cover and cue packets, then steps the lanes in turn until each reaches end of stream,
 * then writes the trailer. CountedSource builds a graph that stamps each picture's number into its
 * top rows.
 */
#include "tests/playback/clip_fixtures.h"

#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Library calls report failure as a negative return; any other value passes through, so callers
// may ignore non-negative results.
void Check(int ret, const std::string &what) {
  if (ret < 0)
    throw std::runtime_error(what + ": " + AVErrorText(ret));
}

// One source graph, its sink, the encoder fed from it and the output stream it writes to. The
// destructor frees the graph and encoder; the stream belongs to the format context.
struct TLane {
  AVFilterGraph *Graph = nullptr;
  AVFilterContext *Sink = nullptr;
  AVCodecContext *Enc = nullptr;
  AVStream *Stream = nullptr;
  int64_t Offset = 0; // added to the stamps, in the stream's time base
  // Set by Step once the sink reports end of stream and the encoder has been flushed; Make's loop
  // stops stepping the lane then.
  bool Done = false;
  ~TLane() {
    AV.avfilter_graph_free(&Graph);
    AV.avcodec_free_context(&Enc);
  }
};

// The sink is created first and handed to the parser as the open input labelled "out", so the
// chain's last unlabelled output links to it. The in/out lists are freed before Check can throw,
// so a bad chain does not leak them. After config, the sink knows the size, format and time base
// that the encoders read from it.
AVFilterContext *BuildGraph(AVFilterGraph *AGraph, const std::string &AChain, bool AVideo) {
  AVFilterContext *sink = nullptr;
  Check(AV.avfilter_graph_create_filter(&sink, AV.avfilter_get_by_name(AVideo ? "buffersink" : "abuffersink"), "out",
                                        nullptr, nullptr, AGraph),
        "clip sink");
  AVFilterInOut *outputs = nullptr;
  AVFilterInOut *inputs = AV.avfilter_inout_alloc();
  inputs->name = AV.av_strdup("out");
  inputs->filter_ctx = sink;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  const int ret = AV.avfilter_graph_parse_ptr(AGraph, AChain.c_str(), &inputs, &outputs, nullptr);
  AV.avfilter_inout_free(&inputs);
  AV.avfilter_inout_free(&outputs);
  Check(ret, "clip graph " + AChain);
  Check(AV.avfilter_graph_config(AGraph, nullptr), "clip graph config");
  return sink;
}

const AVCodec *Encoder(const std::string &AName, AVCodecID ADefault) {
  // An empty name takes the container's default codec id; a name the build lacks throws rather
  // than returning null.
  const AVCodec *c = AName.empty() ? AV.avcodec_find_encoder(ADefault) : AV.avcodec_find_encoder_by_name(AName.c_str());
  if (!c)
    throw std::runtime_error("no encoder " + AName);
  return c;
}

void OpenVideo(TLane &l, AVFormatContext *oc, const TClipSpec &s) {
  const AVCodec *codec = Encoder(s.VideoCodec, oc->oformat->video_codec);
  // The chain ends in a format filter set to the encoder's first pixel format, so frames reach the
  // encoder in a format it accepts.
  const AVPixelFormat fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
  l.Graph = AV.avfilter_graph_alloc();
  l.Sink = BuildGraph(l.Graph, s.Video + ",format=pix_fmts=" + AV.av_get_pix_fmt_name(fmt), true);
  l.Enc = AV.avcodec_alloc_context3(codec);
  // These fields come from the configured sink, so BuildGraph must run before them.
  l.Enc->width = AV.av_buffersink_get_w(l.Sink);
  l.Enc->height = AV.av_buffersink_get_h(l.Sink);
  l.Enc->pix_fmt = static_cast<AVPixelFormat>(AV.av_buffersink_get_format(l.Sink));
  l.Enc->time_base = AV.av_buffersink_get_time_base(l.Sink);
  l.Enc->framerate = AV.av_buffersink_get_frame_rate(l.Sink);
  const AVRational sar = AV.av_buffersink_get_sample_aspect_ratio(l.Sink);
  // An unknown ratio (0/0) is stored as square pixels.
  l.Enc->sample_aspect_ratio = sar.num > 0 ? sar : AVRational{1, 1};
  l.Enc->gop_size = s.Gop;
  l.Enc->bit_rate = 400000;
  // Containers that want codec headers up front need the encoder to emit them as extradata.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER)
    l.Enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(AV.avcodec_open2(l.Enc, codec, nullptr), "clip video encoder");
  l.Stream = AV.avformat_new_stream(oc, nullptr);
  Check(AV.avcodec_parameters_from_context(l.Stream->codecpar, l.Enc), "clip video stream");
  // The muxer may still change the stream time base at write_header; Drain rescales to whatever it
  // holds then.
  l.Stream->time_base = l.Enc->time_base;
  l.Stream->sample_aspect_ratio = l.Enc->sample_aspect_ratio;
  if (s.Rotation) {
    // The display matrix of a clockwise turn: stored (x, y) shows at
    // (x cos - y sin, x sin + y cos) in 16.16, with w = 1 in 2.30.
    const double r = s.Rotation * M_PI / 180.0;
    // Example: Rotation 90 gives r = pi/2, c = lround(cos * 65536) = 0 and n = 65536, so m = {0,
    // 65536, 0, -65536, 0, 0, 0, 0, 1 << 30}.
    const int32_t c = static_cast<int32_t>(std::lround(std::cos(r) * 65536));
    const int32_t n = static_cast<int32_t>(std::lround(std::sin(r) * 65536));
    const int32_t m[9] = {c, n, 0, -n, c, 0, 0, 0, 1 << 30};
    // A single side-data entry of type display matrix is attached to the stream so that the muxer
    // can write the turn.
    auto *sd = static_cast<AVPacketSideData *>(AV.av_mallocz(sizeof(AVPacketSideData)));
    sd->data = static_cast<uint8_t *>(AV.av_malloc(sizeof m));
    std::memcpy(sd->data, m, sizeof m);
    sd->size = sizeof m;
    sd->type = AV_PKT_DATA_DISPLAYMATRIX;
    l.Stream->side_data = sd;
    l.Stream->nb_side_data = 1;
  }
}

void OpenAudio(TLane &l, AVFormatContext *oc, const TClipSpec &s) {
  const AVCodec *codec = Encoder(s.AudioCodec, oc->oformat->audio_codec);
  const AVSampleFormat fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  // The rate starts at 48000, becomes the first listed rate if the codec lists any, and then the
  // last listed 48000 or 44100. Example: a list of 96000, 44100, 48000 ends on 48000.
  int rate = 48000;
  if (codec->supported_samplerates)
    rate = codec->supported_samplerates[0];
  for (const int *r = codec->supported_samplerates; r && *r; ++r)
    if (*r == 48000 || *r == 44100)
      rate = *r;
  l.Graph = AV.avfilter_graph_alloc();
  // The graph resamples to the chosen rate and format in stereo, matching the two-channel default
  // layout set on the encoder below.
  l.Sink = BuildGraph(l.Graph,
                      s.Audio + ",aresample=" + std::to_string(rate) + ",aformat=sample_fmts=" +
                          AV.av_get_sample_fmt_name(fmt) + ":channel_layouts=stereo",
                      false);
  l.Enc = AV.avcodec_alloc_context3(codec);
  l.Enc->sample_fmt = fmt;
  l.Enc->sample_rate = rate;
  AV.av_channel_layout_default(&l.Enc->ch_layout, 2);
  l.Enc->time_base = AVRational{1, rate};
  l.Enc->bit_rate = 96000;
  if (oc->oformat->flags & AVFMT_GLOBALHEADER)
    l.Enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(AV.avcodec_open2(l.Enc, codec, nullptr), "clip audio encoder");
  // frame_size is known only after avcodec_open2; encoders without variable frame sizes need every
  // frame to be exactly that long, so the sink is told to cut frames to it.
  if (l.Enc->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
    AV.av_buffersink_set_frame_size(l.Sink, static_cast<unsigned>(l.Enc->frame_size));
  l.Stream = AV.avformat_new_stream(oc, nullptr);
  Check(AV.avcodec_parameters_from_context(l.Stream->codecpar, l.Enc), "clip audio stream");
  l.Stream->time_base = l.Enc->time_base;
  // The offset is in the encoder's 1/rate time base. Example: AudioDelay 2 at 48000 gives 96000.
  l.Offset = std::llround(s.AudioDelay * rate);
}

void Drain(TLane &l, AVFormatContext *oc, AVPacket *pkt) {
  // Pulls every packet the encoder has ready; any non-zero return (more input needed, or end) ends
  // the loop.
  while (AV.avcodec_receive_packet(l.Enc, pkt) == 0) {
    AV.av_packet_rescale_ts(pkt, l.Enc->time_base, l.Stream->time_base);
    // The delay is rescaled the same way as the stamps and added to both pts and dts, so their
    // order is kept. Example: 96000 at 1/48000 becomes 2000 if the muxer chose 1/1000.
    const int64_t offset = AV.av_rescale_q(l.Offset, l.Enc->time_base, l.Stream->time_base);
    if (pkt->pts != AV_NOPTS_VALUE)
      pkt->pts += offset;
    if (pkt->dts != AV_NOPTS_VALUE)
      pkt->dts += offset;
    pkt->stream_index = l.Stream->index;
    Check(AV.av_interleaved_write_frame(oc, pkt), "clip write");
  }
}

void Step(TLane &l, AVFormatContext *oc, AVFrame *frame, AVPacket *pkt) {
  const int ret = AV.av_buffersink_get_frame(l.Sink, frame);
  // End of the source flushes the encoder with a null frame and drains what it still holds before
  // the lane is marked done.
  if (ret == AVERROR_EOF) {
    AV.avcodec_send_frame(l.Enc, nullptr);
    Drain(l, oc, pkt);
    l.Done = true;
    return;
  }
  Check(ret, "clip source");
  // Clearing the picture type lets the encoder choose key pictures itself, so Gop decides their
  // distance.
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  Check(AV.avcodec_send_frame(l.Enc, frame), "clip encode");
  // The frame is unreferenced so it can be reused on the next call.
  AV.av_frame_unref(frame);
  Drain(l, oc, pkt);
}

// One PNG picture of testsrc, for a cover.
std::vector<uint8_t> CoverPNG() {
  // The lane serves only to free the graph and encoder when the function returns or throws.
  TLane l;
  const AVCodec *codec = Encoder("png", AV_CODEC_ID_PNG);
  l.Graph = AV.avfilter_graph_alloc();
  l.Sink = BuildGraph(l.Graph, "testsrc=size=64x64:rate=1:duration=1,format=pix_fmts=rgb24", true);
  l.Enc = AV.avcodec_alloc_context3(codec);
  l.Enc->width = 64;
  l.Enc->height = 64;
  l.Enc->pix_fmt = AV_PIX_FMT_RGB24;
  l.Enc->time_base = AVRational{1, 1};
  Check(AV.avcodec_open2(l.Enc, codec, nullptr), "cover encoder");
  AVFrame *frame = AV.av_frame_alloc();
  AVPacket *pkt = AV.av_packet_alloc();
  Check(AV.av_buffersink_get_frame(l.Sink, frame), "cover source");
  Check(AV.avcodec_send_frame(l.Enc, frame), "cover encode");
  // Flushing after the single frame makes sure the packet is ready for the receive call below.
  AV.avcodec_send_frame(l.Enc, nullptr);
  Check(AV.avcodec_receive_packet(l.Enc, pkt), "cover packet");
  std::vector<uint8_t> data(pkt->data, pkt->data + pkt->size);
  AV.av_packet_free(&pkt);
  AV.av_frame_free(&frame);
  return data;
}

void Make(const TClipSpec &s, const std::string &path) {
  AVFormatContext *oc = nullptr;
  // The format is guessed from the spec's Name, because the written path carries a ".part" suffix
  // that names no container.
  const AVOutputFormat *format = AV.av_guess_format(nullptr, s.Name.c_str(), nullptr);
  Check(AV.avformat_alloc_output_context2(&oc, format, nullptr, path.c_str()), "clip format");
  // Declared before the lanes, so the lanes are destroyed first; on any throw or return it closes
  // the file if it was opened and frees the context.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> owner(oc, [](AVFormatContext *c) {
    if (c->pb)
      AV.avio_closep(&c->pb);
    AV.avformat_free_context(c);
  });
  TLane video, audio;
  std::vector<TLane *> lanes;
  if (!s.Video.empty()) {
    OpenVideo(video, oc, s);
    lanes.push_back(&video);
  }
  if (!s.Audio.empty()) {
    OpenAudio(audio, oc, s);
    lanes.push_back(&audio);
  }
  AVStream *subs = nullptr;
  if (!s.Subtitles.empty()) {
    subs = AV.avformat_new_stream(oc, nullptr);
    subs->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    subs->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    subs->time_base = AVRational{1, 1000};
  }
  AVStream *cover = nullptr;
  std::vector<uint8_t> png;
  if (s.Cover) {
    png = CoverPNG();
    cover = AV.avformat_new_stream(oc, nullptr);
    cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    cover->codecpar->codec_id = AV_CODEC_ID_PNG;
    cover->codecpar->width = 64;
    cover->codecpar->height = 64;
    cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
    cover->time_base = AVRational{1, 90000};
  }
  // Chapter ids count from 1 and times are in milliseconds. Example: Start 1.5 becomes 1500.
  for (size_t i = 0; i < s.Chapters.size(); ++i) {
    auto *c = static_cast<AVChapter *>(AV.av_mallocz(sizeof(AVChapter)));
    c->id = static_cast<int64_t>(i) + 1;
    c->time_base = AVRational{1, 1000};
    c->start = std::llround(s.Chapters[i].Start * 1000);
    c->end = std::llround(s.Chapters[i].End * 1000);
    AV.av_dict_set(&c->metadata, "title", s.Chapters[i].Text.c_str(), 0);
    Check(AV.av_dynarray_add_nofree(&oc->chapters, reinterpret_cast<int *>(&oc->nb_chapters), c), "clip chapter");
  }
  // The file is opened only after every stream and chapter exists, since the header written next
  // describes them all.
  Check(AV.avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "clip open " + path);
  Check(AV.avformat_write_header(oc, nullptr), "clip header");
  AVFrame *frame = AV.av_frame_alloc();
  AVPacket *pkt = AV.av_packet_alloc();
  // Cover and cue packets go first, each with its own stamps; the interleaving writer places them
  // in time among the lanes' packets.
  if (cover) {
    Check(AV.av_new_packet(pkt, static_cast<int>(png.size())), "cover packet");
    std::memcpy(pkt->data, png.data(), png.size());
    pkt->stream_index = cover->index;
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->pts = pkt->dts = 0;
    Check(AV.av_interleaved_write_frame(oc, pkt), "cover write");
  }
  if (subs)
    for (const TClipCue &cue : s.Subtitles) {
      Check(AV.av_new_packet(pkt, static_cast<int>(cue.Text.size())), "cue packet");
      std::memcpy(pkt->data, cue.Text.data(), cue.Text.size());
      pkt->stream_index = subs->index;
      pkt->pts = pkt->dts = std::llround(cue.Start * 1000);
      pkt->duration = std::llround((cue.End - cue.Start) * 1000);
      pkt->flags |= AV_PKT_FLAG_KEY;
      Check(AV.av_interleaved_write_frame(oc, pkt), "cue write");
    }
  // Each pass gives every unfinished lane one frame, so video and audio advance together. A pass
  // that finds every lane Done ends the loop.
  bool more = true;
  while (more) {
    more = false;
    for (TLane *l : lanes)
      if (!l->Done) {
        Step(*l, oc, frame, pkt);
        more = true;
      }
  }
  // The frame and packet are freed before the trailer, so a failing trailer does not leak them.
  AV.av_frame_free(&frame);
  AV.av_packet_free(&pkt);
  Check(AV.av_write_trailer(oc), "clip trailer");
}

} // namespace

std::string Clip(const TClipSpec &ASpec) {
  const fs::path path = fs::path(FixtureDir()) / ASpec.Name;
  // An empty file counts as absent and is made again.
  if (fs::exists(path) && fs::file_size(path) > 0)
    return path.string();
  // The process id in the temporary name keeps test processes that make the same clip at once from
  // writing one file.
  const fs::path tmp = fs::path(path.string() + ".part" + std::to_string(::getpid()));
  try {
    Make(ASpec, tmp.string());
  } catch (...) {
    fs::remove(tmp);
    throw;
  }
  // The rename within one folder puts the finished clip in place in one step, so other readers see
  // either no clip or the whole one.
  fs::rename(tmp, path);
  return path.string();
}

std::string CountedSource(int AWidth, int AHeight, int ARate, double ASeconds) {
  // geq sees each plane in its own size: "the top eighth" is Y*8 < H in all.
  const std::string top = "lt(Y*8,H)";
  // The eighth block is always white: a black picture does not read as 0.
  const std::string bit = "if(eq(floor(X*8/W),7),1,mod(floor(N/pow(2,floor(X*8/W))),2))";
  // Example: picture 5 has blocks 0 and 2 white, blocks 1 and 3 to 6 black, and block 7 white. In
  // the top eighth the luma is 0 or 255 and the chroma is a neutral 128; elsewhere testsrc's
  // pixels are kept. Only bits 0 to 6 of N are drawn.
  return "testsrc=size=" + std::to_string(AWidth) + "x" + std::to_string(AHeight) + ":rate=" + std::to_string(ARate) +
         ":duration=" + std::to_string(ASeconds) + ",format=yuv420p,geq=lum='if(" + top + ",255*" + bit +
         ",lum(X,Y))':cb='if(" + top + ",128,cb(X,Y))':cr='if(" + top + ",128,cr(X,Y))'";
}

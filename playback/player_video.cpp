// Pictures and time: the clocks, the video thread with its filter graph and
// frame skipping, the picture ring with each picture's target time, the
// refresh thread and the refresh tick that shows pictures and drops late ones.
#include "playback/custom_player.h"

#include "platform/convert.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

using namespace player_detail;

// ---------------------------------------------------------------------------
// Clocks

namespace player_detail {

double GetAudioClock(TVideoState *is) {
  double pts = is->audio_clock;
  const int unplayed = is->audio_buf_size - is->audio_buf_index;
  const int bytesPerSec = is->audio_sample_rate * 2 * is->audio_channels;
  if (bytesPerSec > 0 && !is->audio_buf_silent)
    pts -= static_cast<double>(unplayed) / bytesPerSec;
  return pts;
}

double GetVideoClock(TVideoState *is) {
  if (is->paused)
    return is->video_current_pts;
  if (is->video_current_pts_drift != 0)
    return is->video_current_pts_drift + Now();
  return static_cast<double>(is->StartTime) / 1000000.0;
}

double GetExternalClock(TVideoState *is) {
  return is->external_clock + (Now() * 1000000.0 - static_cast<double>(is->external_clock_time)) / 1000000.0;
}

double GetMasterClock(TVideoState *is) {
  switch (is->av_sync_type) {
  case AV_SYNC_VIDEO_MASTER:
    return is->video_st ? GetVideoClock(is) : GetAudioClock(is);
  case AV_SYNC_AUDIO_MASTER:
    return is->audio_st ? GetAudioClock(is) : GetVideoClock(is);
  default:
    return GetExternalClock(is);
  }
}

} // namespace player_detail

namespace {

struct TThreadArg {
  TCustomPlayer *Player;
  TVideoState *State;
};

void SleepMs(int AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }

} // namespace

// The video thread's decoder and filter graph. The graph takes the place of
// the old player's own source filter: decoded pictures go into a "buffer"
// source named "src" and come out of a "buffersink" named "out" limited to
// the overlay's 4:2:0 format.
struct TVideoDecodeState {
  AVFrame *Decoded = nullptr;
  AVPacket *Packet = nullptr;
  AVFilterGraph *Graph = nullptr;
  AVFilterContext *Src = nullptr;
  AVFilterContext *Sink = nullptr;
  int Width = 0, Height = 0, Format = -1;
  AVRational SAR{0, 1};
  int Rotation = 0;       // the turn the graph applies
  int SubtitleIndex = -1; // the text subtitle stream the graph draws, -1 none
  bool Draining = false; // the decoder was given the end of the stream
  // After an exact seek: pictures that end before this time (s) are dropped;
  // NaN when every picture is shown.
  double DropBefore = std::nan("");
  bool WaitKey = false; // drop until a key picture (the seek may land between them)
  int KeyWaits = 0;     // pictures dropped waiting for one
  AVFrame *Held = nullptr; // the last picture dropped: shown when the stream ends before the target
};

// What the graph adds in front of the caller's filters: the turn that shows
// the pictures upright, and text subtitles drawn by the libraries' renderer.
struct TGraphExtras {
  int Rotation = 0;
  std::string SubtitleFile; // the file the text subtitles are read from
  int SubtitleOrdinal = -1; // which of its subtitle streams, -1 none
  int SubtitleIndex = -1;   // that stream's index, remembered by the graph
  std::string Warning;      // set when the subtitles cannot be drawn
};

namespace {

AVFilterInOut *InOut(const char *AName, AVFilterContext *ACtx) {
  AVFilterInOut *io = AV.avfilter_inout_alloc();
  if (!io)
    return nullptr;
  io->name = AV.av_strdup(AName);
  io->filter_ctx = ACtx;
  io->pad_idx = 0;
  io->next = nullptr;
  return io;
}

// Appends a filter made by AName with AArgs after ALast, which then names
// it; the library's error code on failure.
int AppendFilter(AVFilterGraph *AGraph, AVFilterContext *&ALast, const char *AName, const char *AInstance,
                 const char *AArgs) {
  const AVFilter *f = AV.avfilter_get_by_name(AName);
  if (!f)
    return AVERROR_FILTER_NOT_FOUND;
  AVFilterContext *ctx = nullptr;
  int ret = AV.avfilter_graph_create_filter(&ctx, f, AInstance, AArgs, nullptr, AGraph);
  if (ret < 0)
    return ret;
  ret = AV.avfilter_link(ALast, 0, ctx, 0);
  if (ret < 0)
    return ret;
  ALast = ctx;
  return 0;
}

// The libraries' subtitle renderer after ALast, reading the text subtitles
// of AFile itself; fonts come from the system, so Chinese text finds a CJK
// font.
int AppendSubtitles(AVFilterGraph *AGraph, AVFilterContext *&ALast, const std::string &AFile, int AOrdinal) {
  const AVFilter *f = AV.avfilter_get_by_name("subtitles");
  if (!f)
    return AVERROR_FILTER_NOT_FOUND;
  AVFilterContext *ctx = AV.avfilter_graph_alloc_filter(AGraph, f, "subtitles");
  if (!ctx)
    return AVERROR(ENOMEM);
  int ret = AV.av_opt_set(ctx, "filename", AFile.c_str(), AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0)
    ret = AV.av_opt_set_int(ctx, "stream_index", AOrdinal, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0)
    ret = AV.avfilter_init_str(ctx, nullptr);
  if (ret < 0)
    return ret;
  ret = AV.avfilter_link(ALast, 0, ctx, 0);
  if (ret < 0)
    return ret;
  ALast = ctx;
  return 0;
}

// (Re)builds the graph for pictures shaped like AFrame.
int ConfigureVideoFilters(TVideoDecodeState &d, const AVFrame *AFrame, AVRational ATimeBase, int ASwsFlags,
                          const std::string &AFilters, TGraphExtras &AExtras) {
  AV.avfilter_graph_free(&d.Graph);
  d.Src = d.Sink = nullptr;
  d.Graph = AV.avfilter_graph_alloc();
  if (!d.Graph)
    return AVERROR(ENOMEM);
  d.Graph->scale_sws_opts = AV.av_strdup(::Format("flags=%d", ASwsFlags).c_str());
  const AVRational sar = AFrame->sample_aspect_ratio.den > 0 ? AFrame->sample_aspect_ratio : AVRational{0, 1};
  const std::string args = ::Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", AFrame->width,
                                  AFrame->height, AFrame->format, ATimeBase.num, ATimeBase.den, sar.num, sar.den);
  int ret = AV.avfilter_graph_create_filter(&d.Src, AV.avfilter_get_by_name("buffer"), "src", args.c_str(), nullptr,
                                            d.Graph);
  if (ret < 0)
    return ret;
  d.Sink = AV.avfilter_graph_alloc_filter(d.Graph, AV.avfilter_get_by_name("buffersink"), "out");
  if (!d.Sink)
    return AVERROR(ENOMEM);
  const AVPixelFormat fmts[] = {AV_PIX_FMT_YUV420P};
  ret = AV.av_opt_set_bin(d.Sink, "pix_fmts", reinterpret_cast<const uint8_t *>(fmts), sizeof(fmts),
                          AV_OPT_SEARCH_CHILDREN);
  if (ret < 0 || (ret = AV.avfilter_init_str(d.Sink, nullptr)) < 0)
    return ret;
  AVFilterContext *last = d.Src;
  switch (AExtras.Rotation) {
  case 90:
    ret = AppendFilter(d.Graph, last, "transpose", "upright", "dir=clock");
    break;
  case 180:
    ret = AppendFilter(d.Graph, last, "hflip", "upright_h", nullptr);
    if (ret >= 0)
      ret = AppendFilter(d.Graph, last, "vflip", "upright_v", nullptr);
    break;
  case 270:
    ret = AppendFilter(d.Graph, last, "transpose", "upright", "dir=cclock");
    break;
  default:
    break;
  }
  if (ret < 0)
    return ret;
  if (AExtras.SubtitleOrdinal >= 0) {
    // Without the renderer the pictures still play, without text.
    AVFilterContext *before = last;
    const int err = AppendSubtitles(d.Graph, last, AExtras.SubtitleFile, AExtras.SubtitleOrdinal);
    if (err < 0) {
      last = before;
      AExtras.Warning = "text subtitles cannot be drawn: " + AVErrorText(err);
    }
  }
  if (!AFilters.empty()) {
    AVFilterInOut *outputs = InOut("in", last);
    AVFilterInOut *inputs = InOut("out", d.Sink);
    ret = AV.avfilter_graph_parse_ptr(d.Graph, AFilters.c_str(), &inputs, &outputs, nullptr);
    AV.avfilter_inout_free(&inputs);
    AV.avfilter_inout_free(&outputs);
  } else {
    ret = AV.avfilter_link(last, 0, d.Sink, 0);
  }
  if (ret < 0)
    return ret;
  ret = AV.avfilter_graph_config(d.Graph, nullptr);
  if (ret < 0)
    return ret;
  d.Width = AFrame->width;
  d.Height = AFrame->height;
  d.Format = AFrame->format;
  d.SAR = AFrame->sample_aspect_ratio;
  d.Rotation = AExtras.Rotation;
  d.SubtitleIndex = AExtras.SubtitleIndex;
  return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Video thread

int TCustomPlayer::VideoThreadEntry(void *AData) {
  auto *arg = static_cast<TThreadArg *>(AData);
  arg->Player->VideoThread(arg->State);
  delete arg;
  return 0;
}

void TCustomPlayer::VideoThread(TVideoState *is) {
  TVideoDecodeState d;
  d.Decoded = AV.av_frame_alloc();
  d.Held = AV.av_frame_alloc();
  d.Packet = AV.av_packet_alloc();
  AVFrame *frame = AV.av_frame_alloc();
  while (d.Decoded && d.Held && d.Packet && frame) {
    while (is->paused && !is->videoq.abort_request() && !is->seek_paused && !is->open_paused)
      SleepMs(10);
    const int ret = GetVideoPicture(is, frame, d);
    if (ret < 0)
      break;
    if (is->seek_done && is->seek_flushed) {
      is->seek_done = 0;
      is->seek_paused = 0;
    }
    const AVRational tb = AV.av_buffersink_get_time_base(d.Sink);
    const double pts = frame->pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(frame->pts) * av_q2d(tb);
    const int64_t pos = frame->pkt_pos;
    const int queued = QueuePicture(is, frame, pts, pos);
    AV.av_frame_unref(frame);
    if (queued < 0)
      break;
    FPictEvent.SetEvent();
    is->EventEOF = false;
    if (!is->seek_req)
      FSeeking = false;
    // Opened paused: the first picture is the one that stays.
    if (is->open_paused) {
      // The first picture can be ready before the play thread said psPlay;
      // the host must see psPlay, then psPause.
      while (!is->play_announced && !is->videoq.abort_request())
        SleepMs(1);
      WaitStateTaken();
      is->open_paused = 0;
      SetState(psPause);
    }
    if (Fstep && is == FVideoState.load())
      StreamPause(is);
  }
  AV.av_frame_free(&frame);
  AV.av_frame_free(&d.Decoded);
  AV.av_frame_free(&d.Held);
  AV.av_packet_free(&d.Packet);
  AV.avfilter_graph_free(&d.Graph);
}

int TCustomPlayer::GetVideoPicture(TVideoState *is, AVFrame *AOut, TVideoDecodeState &d) {
  AVCodecContext *dec = is->video_dec;
  for (;;) {
    if (is->videoq.abort_request())
      return -1;
    if (d.Sink) {
      const int r = AV.av_buffersink_get_frame(d.Sink, AOut);
      if (r >= 0)
        return 1;
      if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
        return -1;
    }

    int r = AV.avcodec_receive_frame(dec, d.Decoded);
    if (r == AVERROR_EOF && !std::isnan(d.DropBefore) && d.Held->buf[0]) {
      // A seek beyond the last picture shows the last picture.
      d.DropBefore = std::nan("");
      AV.av_frame_move_ref(d.Decoded, d.Held);
      r = 0;
    }
    if (r == 0) {
      AVFrame *f = d.Decoded;
      // The reordered value is the PTS of the packet the picture came from.
      const int64_t reordered = f->pts;
      const int64_t dts = f->pkt_dts;
      if (dts != AV_NOPTS_VALUE) {
        is->faulty_dts += dts <= is->last_dts_for_fault_detection;
        is->last_dts_for_fault_detection = dts;
      }
      if (reordered != AV_NOPTS_VALUE) {
        is->faulty_pts += reordered <= is->last_pts_for_fault_detection;
        is->last_pts_for_fault_detection = reordered;
      }
      int64_t pts;
      if ((Fdecoder_reorder_pts == 1 || (Fdecoder_reorder_pts && is->faulty_pts < is->faulty_dts) ||
           dts == AV_NOPTS_VALUE) &&
          reordered != AV_NOPTS_VALUE)
        pts = reordered;
      else if (dts != AV_NOPTS_VALUE)
        pts = dts;
      else
        pts = 0;
      if (DropBeforeSeekTarget(is, d, f, pts)) {
        AV.av_frame_unref(d.Held);
        AV.av_frame_move_ref(d.Held, f);
        continue;
      }
      AV.av_frame_unref(d.Held);
      is->skip_frames_index += 1;
      if (is->skip_frames_index < is->skip_frames) {
        AV.av_frame_unref(f);
        continue;
      }
      is->skip_frames_index -= std::max(is->skip_frames.load(), 1.0);
      f->pts = pts;
      // The container may know the pixel shape when the stream does not say.
      f->sample_aspect_ratio = AV.av_guess_sample_aspect_ratio(is->ic, is->video_st, f);
      TGraphExtras extras;
      extras.Rotation = is->Rotation;
      TextSubtitleSource(is, extras);
      // Pictures of another shape (a stream with changing size) get a graph of their own.
      if (!d.Graph || f->width != d.Width || f->height != d.Height || f->format != d.Format ||
          av_cmp_q(f->sample_aspect_ratio, d.SAR) != 0 || extras.Rotation != d.Rotation ||
          extras.SubtitleIndex != d.SubtitleIndex) {
        const int err = ConfigureVideoFilters(d, f, is->video_st->time_base, Fsws_flags, Fvfilters, extras);
        if (!extras.Warning.empty())
          FFLogger().Log(this, llWarning, extras.Warning);
        if (err < 0) {
          FFLogger().Log(this, llError, "could not configure the video filters: " + AVErrorText(err));
          AV.av_frame_unref(f);
          return -1;
        }
      }
      if (AV.av_buffersrc_add_frame_flags(d.Src, f, 0) < 0)
        AV.av_frame_unref(f);
      continue;
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
      FFLogger().Log(this, llInfo, "video decoding error: " + AVErrorText(r));

    // The decoder wants input.
    if (is->videoq.Get(d.Packet, true) < 0)
      return -1;
    AVPacket *pkt = d.Packet;
    if (pkt->data == FFlushPacket->data) {
      AV.avcodec_flush_buffers(dec);
      d.Draining = false;
      // Pictures still inside the graph are from before the seek. The
      // graph's own filters hold none back, so draining it is enough; it
      // is kept, since the subtitle renderer reads its whole file when
      // made. Filters of the caller's may hold pictures: then a new graph.
      if (Fvfilters.empty() && d.Sink) {
        AVFrame *stale = AV.av_frame_alloc();
        while (stale && AV.av_buffersink_get_frame(d.Sink, stale) >= 0)
          AV.av_frame_unref(stale);
        AV.av_frame_free(&stale);
      } else {
        AV.avfilter_graph_free(&d.Graph);
        d.Src = d.Sink = nullptr;
      }
      const int64_t target = is->video_seek_target.exchange(AV_NOPTS_VALUE);
      d.DropBefore = target == AV_NOPTS_VALUE ? std::nan("") : static_cast<double>(target) / AV_TIME_BASE;
      d.WaitKey = target != AV_NOPTS_VALUE && is->seek_wait_key;
      d.KeyWaits = 0;
      AV.av_frame_unref(d.Held);
      // A picture stamped 0 takes the predicted time: after a seek (back to
      // the start, say) that is where the seek went, not where playing was.
      is->video_clock = std::isnan(d.DropBefore) ? 0.0 : d.DropBefore;
      AV.SDL_LockMutex(is->pictq_mutex);
      for (auto &vp : is->pictq)
        vp.target_clock = 0;
      while (is->pictq_size && !is->videoq.abort_request())
        AV.SDL_CondWait(is->pictq_cond, is->pictq_mutex);
      is->video_current_pos = -1;
      AV.SDL_UnlockMutex(is->pictq_mutex);
      is->last_dts_for_fault_detection = std::numeric_limits<int64_t>::min();
      is->last_pts_for_fault_detection = std::numeric_limits<int64_t>::min();
      is->frame_last_pts = static_cast<double>(AV_NOPTS_VALUE);
      is->frame_last_delay = 0;
      is->frame_timer = Now();
      is->skip_frames = 1;
      is->skip_frames_index = 0;
      is->seek_flushed = 1;
      AV.av_packet_unref(pkt);
      continue;
    }
    if (!pkt->data && pkt->size == 0) {
      // The end of the stream: the decoder gives up what it holds back.
      if (!d.Draining) {
        AV.avcodec_send_packet(dec, nullptr);
        d.Draining = true;
      } else if (FSeeking && !is->seek_req && is->seek_flushed) {
        // Drained, and the seek brought no picture: nothing is coming.
        FSeeking = false;
        FPictEvent.SetEvent();
      }
      AV.av_packet_unref(pkt);
      if (!is->EventEOF)
        CheckPosition(is);
      continue;
    }
    if (d.Draining) {
      AV.avcodec_flush_buffers(dec);
      d.Draining = false;
    }
    r = AV.avcodec_send_packet(dec, pkt);
    if (r < 0 && r != AVERROR(EAGAIN))
      FFLogger().Log(this, llInfo, "video decoding error: " + AVErrorText(r));
    AV.av_packet_unref(pkt);
  }
}

bool TCustomPlayer::DropBeforeSeekTarget(TVideoState *is, TVideoDecodeState &d, const AVFrame *AFrame,
                                         int64_t APTS) {
  if (std::isnan(d.DropBefore))
    return false;
  // Landed between key pictures: what comes before the next one is broken.
  // A stream that never marks one is shown after a while all the same.
  if (d.WaitKey && !AFrame->key_frame && ++d.KeyWaits < 300)
    return true;
  d.WaitKey = false;
  const double tb = av_q2d(is->video_st->time_base);
  const AVRational rate = AV.av_guess_frame_rate(is->ic, is->video_st, nullptr);
  double duration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0;
  if (AFrame->pkt_duration > 0)
    duration = static_cast<double>(AFrame->pkt_duration) * tb;
  // The picture on screen at the target is the last one that starts at or
  // before it: drop those that end before it (a thousandth of slack for
  // rounded stamps).
  if (static_cast<double>(APTS) * tb + duration <= d.DropBefore + 0.001)
    return true;
  d.DropBefore = std::nan("");
  return false;
}

void TCustomPlayer::TextSubtitleSource(TVideoState *is, TGraphExtras &AExtras) {
  const int index = is->subtitle_stream;
  AVFormatContext *ic = is->ic;
  if (index < 0 || !ic || index >= static_cast<int>(ic->nb_streams))
    return;
  const AVCodecDescriptor *desc = AV.avcodec_descriptor_get(ic->streams[index]->codecpar->codec_id);
  if (!desc || !(desc->props & AV_CODEC_PROP_TEXT_SUB))
    return; // bitmap subtitles are blended as they are
  int ordinal = 0;
  for (int i = 0; i < index; ++i)
    ordinal += ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
  AExtras.SubtitleFile = is->filename;
  AExtras.SubtitleOrdinal = ordinal;
  AExtras.SubtitleIndex = index;
}

int TCustomPlayer::QueuePicture(TVideoState *is, AVFrame *AFrame, double APTS, int64_t APos) {
  // Predicted time of the next picture.
  double pts = APTS;
  if (pts != 0)
    is->video_clock = pts;
  else
    pts = is->video_clock;
  AVRational rate = AV.av_guess_frame_rate(is->ic, is->video_st, nullptr);
  const double frameDelay = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : av_q2d(is->video_st->time_base);
  is->video_clock = is->video_clock + frameDelay * (1 + AFrame->repeat_pict * 0.5);

  AV.SDL_LockMutex(is->pictq_mutex);
  if (is->pictq_size >= kPictQueueSize && !is->refresh)
    is->skip_frames = std::max(1.0 - kFrameSkipFactor, is->skip_frames * (1.0 - kFrameSkipFactor));
  while (is->pictq_size >= kPictQueueSize && !is->videoq.abort_request())
    AV.SDL_CondWait(is->pictq_cond, is->pictq_mutex);
  AV.SDL_UnlockMutex(is->pictq_mutex);
  if (is->videoq.abort_request())
    return -1;

  TVideoPicture &vp = is->pictq[is->pictq_windex];
  // Odd sizes stay as they are: the chroma planes round up.
  const int width = std::max(1, AFrame->width);
  const int height = std::max(1, AFrame->height);
  if (!vp.HasOverlay() || vp.width != width || vp.height != height) {
    AV.SDL_LockMutex(is->pictq_mutex);
    vp.allocated = false;
    vp.width = width;
    vp.height = height;
    AV.SDL_UnlockMutex(is->pictq_mutex);
    // SDL's video calls belong to the play thread.
    PushEvent(FF_ALLOC_EVENT, is);
    AV.SDL_LockMutex(is->pictq_mutex);
    while (!vp.allocated && !is->videoq.abort_request())
      AV.SDL_CondWait(is->pictq_cond, is->pictq_mutex);
    AV.SDL_UnlockMutex(is->pictq_mutex);
    if (is->videoq.abort_request())
      return -1;
  }

  // Copy into the overlay's planes, bottom-up when flipped.
  const bool flip = FVerticalFlip;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? (width + 1) / 2 : width;
    const int h = plane ? (height + 1) / 2 : height;
    for (int y = 0; y < h; ++y) {
      const int sy = flip ? h - 1 - y : y;
      std::memcpy(vp.Data[plane] + static_cast<ptrdiff_t>(y) * vp.Linesize[plane],
                  AFrame->data[plane] + static_cast<ptrdiff_t>(sy) * AFrame->linesize[plane], static_cast<size_t>(w));
    }
  }
  vp.sar = AFrame->sample_aspect_ratio;
  RunHook(is, vp, pts);

  vp.pts = pts;
  vp.pos = APos;
  is->pictq_windex = (is->pictq_windex + 1) % kPictQueueSize;
  AV.SDL_LockMutex(is->pictq_mutex);
  vp.target_clock = ComputeTargetTime(is, vp.pts);
  ++is->pictq_size;
  AV.SDL_UnlockMutex(is->pictq_mutex);
  return 0;
}

double TCustomPlayer::ComputeTargetTime(TVideoState *is, double AFramePTS) {
  double delay = AFramePTS - is->frame_last_pts;
  if (delay <= 0 || delay >= 10.0)
    delay = is->frame_last_delay; // a jump or an unknown previous time: keep the last step
  else
    is->frame_last_delay = delay;
  is->frame_last_pts = AFramePTS;

  // Right after a seek (a paused preview sent back to its start) the sound
  // has not started at its new place: timed against its old place, every
  // picture would be late and the pictures would rush by.
  const bool audioMoving = is->audio_st && !is->audio_flush_pending;
  if ((is->av_sync_type == AV_SYNC_AUDIO_MASTER && audioMoving) || is->av_sync_type == AV_SYNC_EXTERNAL_CLOCK) {
    const double diff = GetVideoClock(is) - GetMasterClock(is);
    // Capped, so that a long picture (a slide show's second) is not held
    // back or rushed by a whole picture's length.
    const double threshold = std::min(std::max(delay, kAVSyncThreshold), kAVSyncThresholdMax);
    if (std::fabs(diff) < kAVNoSyncThreshold) {
      if (diff <= -threshold)
        delay = 0;
      else if (diff >= threshold)
        delay = 2 * delay;
    }
  }
  is->frame_timer = is->frame_timer + delay;
  return is->frame_timer;
}

void TCustomPlayer::RunHook(TVideoState *is, TVideoPicture &vp, double APTS) {
  if (!FHook)
    return;
  THookEvent handler;
  {
    std::lock_guard<std::mutex> g(FHandlerLock);
    handler = FOnHook;
  }
  if (!handler)
    return;
  TPictureRef pic;
  for (int i = 0; i < 3; ++i) {
    pic.Data[i] = vp.Data[i];
    pic.Linesize[i] = vp.Linesize[i];
  }
  if (!PictureToBitmap(FHookContext, pic, AV_PIX_FMT_YUV420P, vp.width, vp.height)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  try {
    handler(this, FHookContext.Bitmap.get(), std::llround(APTS * 1000000.0) - is->StartTime);
  } catch (const std::exception &e) {
    FFLogger().Log(this, llError, std::string("Error occurs OnHook: ") + e.what());
    return;
  }
  if (!BitmapToPicture(FHookContext, pic, AV_PIX_FMT_YUV420P, vp.width, vp.height))
    FFLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
}

// ---------------------------------------------------------------------------
// Refresh thread and tick

int TCustomPlayer::RefreshThreadEntry(void *AData) {
  auto *arg = static_cast<TThreadArg *>(AData);
  TCustomPlayer *player = arg->Player;
  TVideoState *is = arg->State;
  delete arg;
  while (!is->abort_request) {
    if (!is->refresh) {
      is->refresh = 1;
      player->PushEvent(FF_REFRESH_EVENT, is);
    }
    SleepMs(is->show_audio && is->audio_st ? player->Frdftspeed : 5);
  }
  return 0;
}

void TCustomPlayer::VideoRefresh(TVideoState *is, bool AConsume) {
  bool dropped = false;
  if (is->video_st) {
    for (;;) {
      const bool forced = is->seek_done;
      AV.SDL_LockMutex(is->pictq_mutex);
      if (is->pictq_size == 0) {
        AV.SDL_UnlockMutex(is->pictq_mutex);
        if (!AConsume)
          VideoDisplay(is);
        break;
      }
      TVideoPicture &vp = is->pictq[is->pictq_rindex];
      const double now = Now();
      if (now < vp.target_clock) {
        // Not yet: the position still moves with the clock meanwhile.
        AV.SDL_UnlockMutex(is->pictq_mutex);
        break;
      }
      is->video_current_pts = vp.pts;
      is->video_current_pts_drift = vp.pts - now;
      is->video_current_pos = vp.pos;
      const double nextTarget = is->pictq_size > 1
                                    ? is->pictq[(is->pictq_rindex + 1) % kPictQueueSize].target_clock
                                    : vp.target_clock + is->video_clock - vp.pts;
      // A paused picture is never late: dropping it would leave a preview
      // opened paused on a slow display without any picture.
      if ((Fframedrop && now > nextTarget && !is->IsDevice && !is->paused) || forced) {
        is->skip_frames = is->skip_frames * (1.0 + kFrameSkipFactor);
        if (is->pictq_size > 1 || now > nextTarget + 0.5 || forced) {
          is->pictq_rindex = (is->pictq_rindex + 1) % kPictQueueSize;
          --is->pictq_size;
          AV.SDL_CondSignal(is->pictq_cond);
          AV.SDL_UnlockMutex(is->pictq_mutex);
          dropped = true;
          continue;
        }
      }
      AV.SDL_UnlockMutex(is->pictq_mutex);

      if (is->subtitle_st) {
        AV.SDL_LockMutex(is->subpq_mutex);
        if (is->subtitle_stream_changed) {
          while (is->subpq_size) {
            AV.avsubtitle_free(&is->subpq[is->subpq_rindex].sub);
            is->subpq_rindex = (is->subpq_rindex + 1) % kSubPictQueueSize;
            --is->subpq_size;
          }
          is->subtitle_stream_changed = 0;
          AV.SDL_CondSignal(is->subpq_cond);
        } else if (is->subpq_size > 0) {
          TSubPicture &sp = is->subpq[is->subpq_rindex];
          TSubPicture *sp2 =
              is->subpq_size > 1 ? &is->subpq[(is->subpq_rindex + 1) % kSubPictQueueSize] : nullptr;
          const double shown = is->video_current_pts;
          if (shown > sp.pts + sp.sub.end_display_time / 1000.0 ||
              (sp2 && shown > sp2->pts + sp2->sub.start_display_time / 1000.0)) {
            AV.avsubtitle_free(&sp.sub);
            is->subpq_rindex = (is->subpq_rindex + 1) % kSubPictQueueSize;
            --is->subpq_size;
            AV.SDL_CondSignal(is->subpq_cond);
          }
        }
        AV.SDL_UnlockMutex(is->subpq_mutex);
      }

      ShowPicture(is, vp);
      VideoDisplay(is);
      if (AConsume) {
        AV.SDL_LockMutex(is->pictq_mutex);
        is->pictq_rindex = (is->pictq_rindex + 1) % kPictQueueSize;
        --is->pictq_size;
        AV.SDL_CondSignal(is->pictq_cond);
        AV.SDL_UnlockMutex(is->pictq_mutex);
      }
      break;
    }
  } else if (is->audio_st) {
    VideoDisplay(is);
  }
  if (!dropped)
    CheckPosition(is);
}

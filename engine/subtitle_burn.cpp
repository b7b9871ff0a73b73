// Burned-in subtitles: the choice checked when the output is created, the
// pieces of the video graph that draw the cues, and the bitmap cue reader.
//
// Cue times: a stream inside the input keeps the stamps of the input's own
// time line; a subtitle file counts from the picture's start. Pictures enter
// the graph shifted into that time line (SubtitleShift) and leave it shifted
// back, so a cut start or a later part of a join finds its own cues.
#include "engine/subtitle_burn.h"
#include "engine/custom_ffmpeg.h"

#include "media/error_text.h"
#include "platform/convert.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// Fonts for cues that name none of their own: a CJK face, so that Chinese
// text finds its glyphs whichever font the system would pick first.
constexpr const char *CJKStyle = "FontName=Noto Sans CJK SC";

bool AllDigits(const std::string &AText) {
  return !AText.empty() && AText.size() < 6 &&
         std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the first megabyte of AFile is UTF-8 (a character cut at the end
// of the sample counts as whole).
bool LooksUTF8(const std::string &AFile) {
  std::ifstream in(AFile, std::ios::binary);
  std::string bytes(1 << 20, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  // A byte-order mark of UTF-16 is read by the demuxer itself.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return true;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (more == 9)
      return false;
    for (size_t k = 1; k <= more; ++k)
      if (i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) >> 6) != 2)
        return false;
    i += more + 1;
  }
  return true;
}

// The AOrdinal-th subtitle stream of AInput (from 0) described into ASource.
std::string DescribeSubtitleStream(const AVFormatContext *AInput, int32_t AOrdinal, TBurnSource &ASource) {
  int32_t seen = 0;
  for (unsigned i = 0; i < AInput->nb_streams; ++i) {
    const AVCodecParameters *par = AInput->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_SUBTITLE || seen++ != AOrdinal)
      continue;
    const AVCodecDescriptor *desc = AV.avcodec_descriptor_get(par->codec_id);
    const char *name = desc ? desc->name : "unknown";
    const bool text = desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
    const bool bitmap = desc && (desc->props & AV_CODEC_PROP_BITMAP_SUB);
    if ((!text && !bitmap) || !AV.avcodec_find_decoder(par->codec_id))
      return Format("subtitle stream %d (%s) can be neither drawn nor overlaid", static_cast<int>(AOrdinal + 1), name);
    ASource.Ordinal = AOrdinal;
    ASource.StreamIndex = static_cast<int32_t>(i);
    ASource.Bitmap = !text;
    ASource.Styled = par->codec_id == AV_CODEC_ID_ASS || par->codec_id == AV_CODEC_ID_SSA;
    ASource.CanvasWidth = par->width;
    ASource.CanvasHeight = par->height;
    return {};
  }
  if (seen == 0)
    return "holds no subtitles";
  return Format("has no subtitle stream %d (it has %d)", static_cast<int>(AOrdinal + 1), static_cast<int>(seen));
}

// Creates AFilter with AArgs (may be null) in AGraph.
int CreateFilter(AVFilterGraph *AGraph, AVFilterContext *&ACtx, const char *AFilter, const char *AName,
                 const char *AArgs) {
  const AVFilter *filter = AV.avfilter_get_by_name(AFilter);
  if (!filter)
    return AVERROR_FILTER_NOT_FOUND;
  return AV.avfilter_graph_create_filter(&ACtx, filter, AName, AArgs, nullptr, AGraph);
}

} // namespace

TBurnChoice ParseBurnChoice(const std::string &AValue) {
  TBurnChoice choice;
  if (AllDigits(AValue))
    choice.Stream = std::stoi(AValue);
  else
    choice.File = AValue;
  return choice;
}

std::string FindBurnSource(const std::string &AFile, int32_t AOrdinal, bool ASideFile, TBurnSource &ASource) {
  AVFormatContext *ic = nullptr;
  int ret = AV.avformat_open_input(&ic, AFile.c_str(), nullptr, nullptr);
  if (ret < 0)
    return Format("Cannot read the subtitle file %s: %s", AFile.c_str(), OpenErrorText(ret).c_str());
  {
    std::lock_guard<TCriticalSection> g(LibraryLock());
    ret = AV.avformat_find_stream_info(ic, nullptr);
  }
  std::string error = ret < 0 ? Format("Cannot read the subtitle file %s: %s", AFile.c_str(), AVErrorText(ret).c_str())
                              : DescribeSubtitleStream(ic, AOrdinal, ASource);
  AV.avformat_close_input(&ic);
  if (!error.empty())
    return error.rfind("Cannot", 0) == 0 ? error : AFile + " " + error;
  ASource.File = AFile;
  ASource.SideFile = ASideFile;
  if (ASideFile && !ASource.Bitmap && !LooksUTF8(AFile))
    ASource.CharEnc = "GB18030"; // what Chinese subtitle files not in UTF-8 are written in
  return {};
}

// ---------------------------------------------------------------- bitmap cues

TBitmapSubtitleReader::~TBitmapSubtitleReader() {
  for (TCue &cue : FCues)
    AV.avsubtitle_free(&cue.Sub);
  AV.av_frame_free(&FCanvas);
  if (FDecoder) {
    std::lock_guard<TCriticalSection> g(LibraryLock());
    AV.avcodec_free_context(&FDecoder);
  }
  AV.avformat_close_input(&FInput);
}

std::string TBitmapSubtitleReader::Open(const TBurnSource &ASource, int AWidth, int AHeight) {
  int ret = AV.avformat_open_input(&FInput, ASource.File.c_str(), nullptr, nullptr);
  if (ret < 0)
    return Format("Cannot read the subtitle file %s: %s", ASource.File.c_str(), OpenErrorText(ret).c_str());
  {
    std::lock_guard<TCriticalSection> g(LibraryLock());
    ret = AV.avformat_find_stream_info(FInput, nullptr);
  }
  if (ret < 0 || ASource.StreamIndex < 0 || ASource.StreamIndex >= static_cast<int>(FInput->nb_streams))
    return Format("Cannot read the subtitles of %s", ASource.File.c_str());
  FStream = ASource.StreamIndex;
  // Only the cues are wanted from this demuxer.
  for (unsigned i = 0; i < FInput->nb_streams; ++i)
    FInput->streams[i]->discard = static_cast<int>(i) == FStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream *st = FInput->streams[FStream];
  const AVCodec *codec = AV.avcodec_find_decoder(st->codecpar->codec_id);
  FDecoder = codec ? AV.avcodec_alloc_context3(codec) : nullptr;
  if (!FDecoder || AV.avcodec_parameters_to_context(FDecoder, st->codecpar) < 0)
    return Format("Cannot decode the subtitles of %s", ASource.File.c_str());
  FDecoder->pkt_timebase = st->time_base;
  {
    std::lock_guard<TCriticalSection> g(LibraryLock());
    ret = AV.avcodec_open2(FDecoder, codec, nullptr);
  }
  if (ret < 0)
    return Format("Cannot decode the subtitles of %s: %s", ASource.File.c_str(), AVErrorText(ret).c_str());
  FWidth = ASource.CanvasWidth > 0 && ASource.CanvasHeight > 0 ? ASource.CanvasWidth : AWidth;
  FHeight = ASource.CanvasWidth > 0 && ASource.CanvasHeight > 0 ? ASource.CanvasHeight : AHeight;
  return {};
}

void TBitmapSubtitleReader::ReadUntil(int64_t ATime) {
  AVPacket *pkt = nullptr;
  while (!FEnded && FReadUpTo <= ATime) {
    if (!pkt && !(pkt = AV.av_packet_alloc()))
      break;
    if (AV.av_read_frame(FInput, pkt) < 0) {
      FEnded = true;
      break;
    }
    if (pkt->stream_index == FStream) {
      TCue cue;
      int got = 0;
      if (AV.avcodec_decode_subtitle2(FDecoder, &cue.Sub, &got, pkt) >= 0 && got) {
        const AVRational tb = FInput->streams[FStream]->time_base;
        const int64_t base = cue.Sub.pts != AV_NOPTS_VALUE ? cue.Sub.pts
                             : pkt->pts != AV_NOPTS_VALUE  ? AV.av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q)
                                                           : FReadUpTo;
        cue.Start = base + int64_t{cue.Sub.start_display_time} * 1000;
        if (cue.Sub.end_display_time > cue.Sub.start_display_time && cue.Sub.end_display_time != UINT32_MAX)
          cue.End = base + int64_t{cue.Sub.end_display_time} * 1000;
        else if (pkt->duration > 0)
          cue.End = cue.Start + AV.av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
        FReadUpTo = cue.Start;
        // Cues come in order of their start; one out of order replaces
        // what it overtakes rather than hiding behind it.
        while (!FCues.empty() && FCues.back().Start > cue.Start) {
          if (&FCues.back().Sub == FShown)
            FShown = nullptr;
          AV.avsubtitle_free(&FCues.back().Sub);
          FCues.pop_back();
        }
        FCues.push_back(cue);
      }
    }
    AV.av_packet_unref(pkt);
  }
  AV.av_packet_free(&pkt);
}

void TBitmapSubtitleReader::Draw(const AVSubtitle *ASub) {
  AVFrame *canvas = AV.av_frame_alloc();
  if (!canvas)
    return;
  canvas->format = AV_PIX_FMT_RGBA;
  canvas->width = FWidth;
  canvas->height = FHeight;
  if (AV.av_frame_get_buffer(canvas, 0) < 0) {
    AV.av_frame_free(&canvas);
    return;
  }
  for (int y = 0; y < FHeight; ++y)
    std::memset(canvas->data[0] + static_cast<ptrdiff_t>(y) * canvas->linesize[0], 0, static_cast<size_t>(FWidth) * 4);
  for (unsigned n = 0; ASub && n < ASub->num_rects; ++n) {
    const AVSubtitleRect *rect = ASub->rects[n];
    if (rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1])
      continue;
    // The palette holds native-endian ARGB words.
    const auto *palette = reinterpret_cast<const uint32_t *>(rect->data[1]);
    for (int y = std::max(0, -rect->y); y < rect->h && rect->y + y < FHeight; ++y) {
      const uint8_t *src = rect->data[0] + static_cast<ptrdiff_t>(y) * rect->linesize[0];
      uint8_t *dst = canvas->data[0] + static_cast<ptrdiff_t>(rect->y + y) * canvas->linesize[0];
      for (int x = std::max(0, -rect->x); x < rect->w && rect->x + x < FWidth; ++x) {
        const uint32_t argb = src[x] < rect->nb_colors ? palette[src[x]] : 0;
        uint8_t *p = dst + static_cast<ptrdiff_t>(rect->x + x) * 4;
        p[0] = static_cast<uint8_t>(argb >> 16);
        p[1] = static_cast<uint8_t>(argb >> 8);
        p[2] = static_cast<uint8_t>(argb);
        p[3] = static_cast<uint8_t>(argb >> 24);
      }
    }
  }
  AV.av_frame_free(&FCanvas);
  FCanvas = canvas;
  FShown = ASub;
}

AVFrame *TBitmapSubtitleReader::CanvasAt(int64_t ATime) {
  ReadUntil(ATime);
  // Cues whose successor has begun are over.
  while (FCues.size() >= 2 && FCues[1].Start <= ATime) {
    if (&FCues.front().Sub == FShown)
      FShown = nullptr;
    AV.avsubtitle_free(&FCues.front().Sub);
    FCues.pop_front();
  }
  const AVSubtitle *current = nullptr;
  if (!FCues.empty() && FCues.front().Start <= ATime && ATime < FCues.front().End && FCues.front().Sub.num_rects > 0)
    current = &FCues.front().Sub;
  if (!FCanvas || current != FShown)
    Draw(current);
  return FCanvas;
}

// ---------------------------------------------------------------- the session's side

bool TCustomFFmpeg::PrepareSubtitleBurn(bool AUseVideo, bool &AUseSubtitle) {
  FBurnChoice = ParseBurnChoice(Fburn_subtitles);
  // Without pictures (a sound format) there is nothing to draw on.
  if (!AUseVideo)
    FBurnChoice = TBurnChoice();
  if (FBurnChoice.Empty())
    return true;
  if (Fnb_input_files == 0) {
    FLastErrMsg = "Subtitles can be burned in only after an input is opened";
    return false;
  }
  TBurnSource source;
  if (FBurnChoice.File.empty()) {
    const std::string error = DescribeSubtitleStream(Finput_files[0], FBurnChoice.Stream - 1, source);
    if (!error.empty()) {
      FLastErrMsg = InputFileName(0) + " " + error;
      return false;
    }
    // The burned stream is not also kept as a subtitle stream; another one
    // of the inputs still may be.
    bool othersLeft = false;
    for (int32_t f = 0; f < Fnb_input_files; ++f) {
      AVFormatContext *ic = Finput_files[static_cast<size_t>(f)];
      int32_t ordinal = 0;
      for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream *st = ic->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
          continue;
        if (++ordinal == FBurnChoice.Stream)
          st->discard = AVDISCARD_ALL;
        else
          othersLeft = othersLeft || st->discard != AVDISCARD_ALL;
      }
    }
    AUseSubtitle = AUseSubtitle && othersLeft;
  } else {
    const std::string error = FindBurnSource(FBurnChoice.File, 0, true, source);
    if (!error.empty()) {
      FLastErrMsg = error;
      return false;
    }
  }
  FEnableFilter = true;
  return true;
}

bool TCustomFFmpeg::BurnSourceFor(const TAVInputStream &AIst, TBurnSource &ASource) {
  if (FBurnChoice.Empty())
    return false;
  if (FBurnChoice.File.empty()) {
    // Each input (each part of a join) shows its own stream of that number.
    if (!DescribeSubtitleStream(Finput_files[static_cast<size_t>(AIst.file_index)], FBurnChoice.Stream - 1, ASource)
             .empty())
      return false;
    ASource.File = InputFileName(AIst.file_index);
    return true;
  }
  // A subtitle file is timed for the first input.
  return AIst.file_index == 0 && FindBurnSource(FBurnChoice.File, 0, true, ASource).empty();
}

int64_t TCustomFFmpeg::SubtitleShift(const TAVInputStream &AIst) const {
  if (!AIst.burn_subtitles)
    return 0;
  const size_t file = static_cast<size_t>(AIst.file_index);
  int64_t shift = -(Finput_files_ts_offset[file] + AIst.jump_offset);
  const int64_t start = Finput_files[file]->start_time;
  if (AIst.burn_side_file && start != AV_NOPTS_VALUE)
    shift -= start;
  return shift;
}

int32_t TCustomFFmpeg::AppendSubtitleBurn(AVFilterGraph *AGraph, AVFilterContext *&ALast, TAVInputStream &AIst,
                                          int AWidth, int AHeight, bool ABitmapStage) {
  TBurnSource source;
  if (!BurnSourceFor(AIst, source) || source.Bitmap != ABitmapStage)
    return 0;
  AIst.burn_subtitles = 1;
  AIst.burn_side_file = source.SideFile;
  int ret;
  if (!source.Bitmap) {
    // Text: the libraries' renderer reads the cues (with their styles and
    // any fonts the file carries) from the file itself.
    const AVFilter *filter = AV.avfilter_get_by_name("subtitles");
    AVFilterContext *ctx = filter ? AV.avfilter_graph_alloc_filter(AGraph, filter, "burn") : nullptr;
    if (!ctx)
      throw FFmpegException("Cannot draw subtitles: the libraries have no subtitle renderer");
    ret = AV.av_opt_set(ctx, "filename", source.File.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0)
      ret = AV.av_opt_set_int(ctx, "stream_index", source.Ordinal, AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0 && !source.CharEnc.empty())
      ret = AV.av_opt_set(ctx, "charenc", source.CharEnc.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0 && !source.Styled)
      ret = AV.av_opt_set(ctx, "force_style", CJKStyle, AV_OPT_SEARCH_CHILDREN);
    if (ret >= 0)
      ret = AV.avfilter_init_str(ctx, nullptr);
    if (ret >= 0)
      ret = AV.avfilter_link(ALast, 0, ctx, 0);
    if (ret < 0)
      throw FFmpegException(Format("Cannot draw the subtitles of %s: %s", source.File.c_str(), AVErrorText(ret).c_str()));
    ALast = ctx;
    return 0;
  }
  // Bitmaps: a second source of RGBA canvases, fitted to the picture and
  // laid over it.
  if (!AIst.subtitle_reader) {
    auto reader = std::make_shared<TBitmapSubtitleReader>();
    const std::string error = reader->Open(source, AWidth, AHeight);
    if (!error.empty())
      throw FFmpegException(error);
    AIst.subtitle_reader = reader;
  }
  const TBitmapSubtitleReader &reader = *AIst.subtitle_reader;
  AVFilterContext *src = nullptr, *overlay = nullptr;
  const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=1/1", reader.Width(),
                                  reader.Height(), static_cast<int>(AV_PIX_FMT_RGBA), AV_TIME_BASE);
  if ((ret = CreateFilter(AGraph, src, "buffer", "burnsrc", args.c_str())) < 0)
    return ret;
  AVFilterContext *cues = src;
  if (reader.Width() != AWidth || reader.Height() != AHeight) {
    AVFilterContext *scale = nullptr;
    if ((ret = CreateFilter(AGraph, scale, "scale", "burnscale", Format("w=%d:h=%d", AWidth, AHeight).c_str())) < 0 ||
        (ret = AV.avfilter_link(src, 0, scale, 0)) < 0)
      return ret;
    cues = scale;
  }
  // The usual 4:2:0 pictures are blended as they are; "auto" would take
  // them through another format and back, changing every pixel a little.
  const int format = AIst.st->codecpar->format;
  const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ||
                         format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_NV21;
  if ((ret = CreateFilter(AGraph, overlay, "overlay", "burn", planar420 ? "format=yuv420" : "format=auto")) < 0 ||
      (ret = AV.avfilter_link(ALast, 0, overlay, 0)) < 0 || (ret = AV.avfilter_link(cues, 0, overlay, 1)) < 0)
    return ret;
  AIst.subtitle_src = src;
  ALast = overlay;
  return 0;
}

void TCustomFFmpeg::PushSubtitleCanvas(TAVInputStream &AIst, int64_t APts) {
  AVFrame *canvas = AIst.subtitle_reader ? AIst.subtitle_reader->CanvasAt(APts) : nullptr;
  AVFrame *frame = canvas ? AV.av_frame_clone(canvas) : nullptr;
  if (!frame)
    throw FFmpegException("Error while filtering the subtitles");
  frame->pts = APts;
  const int ret = AV.av_buffersrc_add_frame_flags(AIst.subtitle_src, frame, 0);
  AV.av_frame_free(&frame);
  if (ret < 0)
    throw FFmpegException("Error while filtering the subtitles");
}

// The filter graph of an input video stream: buffer source, a deinterlacer
// for fields going into a progressive output, the turn or mirror that makes
// the picture upright, optional crop and scale, the user's "vf" description
// between "in" and "out", and a sink that offers only the encoder's pixel
// format.
#include "engine/custom_ffmpeg.h"
#include "engine/picture_size.h"
#include "engine/source_traits.h"

#include "platform/convert.h"

namespace {

struct TInOutDeleter {
  void operator()(AVFilterInOut *p) const { AV.avfilter_inout_free(&p); }
};
using TInOutPtr = std::unique_ptr<AVFilterInOut, TInOutDeleter>;

// One end of the user's description: ALabel names the pad of AFilter.
TInOutPtr Endpoint(const char *ALabel, AVFilterContext *AFilter) {
  TInOutPtr io(AV.avfilter_inout_alloc());
  if (!io)
    return nullptr;
  io->name = AV.av_strdup(ALabel);
  io->filter_ctx = AFilter;
  io->pad_idx = 0;
  io->next = nullptr;
  return io->name ? std::move(io) : nullptr;
}

// Adds a filter after ALast and makes it the new last one.
int Append(AVFilterGraph *AGraph, AVFilterContext *&ALast, const char *AFilter, const char *AName,
           const std::string &AArgs) {
  const AVFilter *filter = AV.avfilter_get_by_name(AFilter);
  if (!filter)
    return AVERROR_FILTER_NOT_FOUND;
  AVFilterContext *ctx = nullptr;
  int ret = AV.avfilter_graph_create_filter(&ctx, filter, AName, AArgs.c_str(), nullptr, AGraph);
  if (ret < 0)
    return ret;
  if ((ret = AV.avfilter_link(ALast, 0, ctx, 0)) < 0)
    return ret;
  ALast = ctx;
  return 0;
}

// Appends a chain "name=args,name,..." (no commas inside the arguments).
int AppendChain(AVFilterGraph *AGraph, AVFilterContext *&ALast, const std::string &AChain) {
  size_t pos = 0;
  for (int n = 0; pos < AChain.size(); ++n) {
    const size_t end = std::min(AChain.find(',', pos), AChain.size());
    const std::string item = AChain.substr(pos, end - pos);
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    const std::string label = "upright" + std::to_string(n);
    if (const int ret = Append(AGraph, ALast, name.c_str(), label.c_str(),
                               eq == std::string::npos ? std::string() : item.substr(eq + 1));
        ret < 0)
      return ret;
    pos = end + 1;
  }
  return 0;
}

} // namespace

int32_t TCustomFFmpeg::ConfigureFilters(TAVInputStream &AIst, TAVOutputStream &AOst) {
  AVCodecContext *enc = AOst.enc_ctx;
  if (AIst.out_video_filter) {
    // Another output stream made the graph already; pictures leave it at one size.
    enc->width = AV.av_buffersink_get_w(AIst.out_video_filter);
    enc->height = AV.av_buffersink_get_h(AIst.out_video_filter);
    return 0;
  }
  const AVCodecParameters *par = AIst.st->codecpar;
  return BuildVideoGraph(AIst, AOst, par->width, par->height, par->format, par->sample_aspect_ratio, false);
}

int32_t TCustomFFmpeg::BuildVideoGraph(TAVInputStream &AIst, TAVOutputStream &AOst, int AWidth, int AHeight,
                                       int AFormat, AVRational ASar, bool AEncoderOpen) {
  AVCodecContext *enc = AOst.enc_ctx;
  AVFilterGraph *graph = AV.avfilter_graph_alloc();
  if (!graph)
    return AVERROR(ENOMEM);
  AIst.filter_graph = graph;
  const auto fail = [&AIst](int ARet) {
    AV.avfilter_graph_free(&AIst.filter_graph);
    AIst.input_video_filter = AIst.out_video_filter = nullptr;
    AIst.subtitle_src = nullptr;
    return ARet < 0 ? ARet : AVERROR(EINVAL);
  };

  // 1. Source (pictures carry µs timestamps) and sink.
  const AVRational sar = ASar.num > 0 && ASar.den > 0 ? ASar : AVRational{0, 1};
  const std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", AWidth,
                                     AHeight, AFormat, AV_TIME_BASE, sar.num, sar.den);
  AVFilterContext *src = nullptr;
  int ret = AV.avfilter_graph_create_filter(&src, AV.avfilter_get_by_name("buffer"), "src", srcArgs.c_str(), nullptr,
                                            graph);
  if (ret < 0)
    return fail(ret);
  AVFilterContext *sink = AV.avfilter_graph_alloc_filter(graph, AV.avfilter_get_by_name("buffersink"), "out");
  if (!sink)
    return fail(AVERROR(ENOMEM));
  const AVPixelFormat format = enc->pix_fmt;
  if ((ret = AV.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t *>(&format), sizeof format,
                               AV_OPT_SEARCH_CHILDREN)) < 0 ||
      (ret = AV.avfilter_init_str(sink, nullptr)) < 0)
    return fail(ret);

  int64_t flags = Fsws_flags;
  if (FOptions.sws_opts && AV.av_opt_get_int(FOptions.sws_opts.get(), "sws_flags", 0, &flags) >= 0)
    Fsws_flags = static_cast<uint32_t>(flags);

  AVFilterContext *last = src;
  // Fields into one picture each, on the picture as stored (its rows are
  // the fields), so before any turn.
  if (AIst.auto_deinterlace == 1 || AIst.auto_deinterlace == 2) {
    const char *deinterlacer = AV.avfilter_get_by_name("bwdif") ? "bwdif" : "yadif";
    const char *parity = AIst.st->codecpar->field_order == AV_FIELD_BB || AIst.st->codecpar->field_order == AV_FIELD_BT
                             ? "bff"
                         : AIst.auto_deinterlace == 1 ? "tff"
                                                      : "auto";
    if ((ret = Append(graph, last, deinterlacer, "deinterlace",
                      Format("mode=send_frame:parity=%s:deint=%s", parity,
                             AIst.auto_deinterlace == 1 ? "all" : "interlaced"))) < 0)
      return fail(ret);
  }
  // Bitmap subtitles on the picture as decoded: their positions are the
  // decoded picture's.
  if ((ret = AppendSubtitleBurn(graph, last, AIst, AWidth, AHeight, true)) < 0)
    return fail(ret);
  // Upright before crop and scale: the bands and the format's size belong
  // to the picture as it is meant to be seen.
  const TUpright upright = UprightOf(AIst.st);
  if (!upright.Filters.empty() && (ret = AppendChain(graph, last, upright.Filters)) < 0)
    return fail(ret);
  const int width = upright.SwapsSides ? AHeight : AWidth;
  const int height = upright.SwapsSides ? AWidth : AHeight;

  // 2. Crop to the input size less the bands. (Cropping straight to the
  // encoder's size would cut a window of that size out of the picture
  // instead of scaling the cropped picture to it.)
  const int cropWidth = width - (AOst.leftBand + AOst.rightBand);
  const int cropHeight = height - (AOst.topBand + AOst.bottomBand);
  if (AOst.video_crop &&
      (ret = Append(graph, last, "crop", "crop",
                    Format("w=%d:h=%d:x=%d:y=%d", cropWidth, cropHeight, AOst.leftBand, AOst.topBand))) < 0)
    return fail(ret);
  // 3. Scale to the encoder's size. A picture standing upright in a lying
  // frame of fixed size (a phone clip into a 1280x720 format), or lying in a
  // standing one, would be stretched across it: it is scaled to fit with its
  // proportions and the rest of the frame is black.
  const TFitInFrame fit = FitInFrame(cropWidth, cropHeight, upright.SwapsSides ? AVRational{sar.den, sar.num} : sar,
                                     enc->width, enc->height, enc->sample_aspect_ratio, AOst.disc_frame);
  if (AOst.disc_frame) {
    // Fields that stay fields (no deinterlacer ran) are scaled each on its
    // own: scaled as one picture, the two moments would blend line into line.
    const int fields = AIst.auto_deinterlace == 0 && !Fdo_deinterlace && HasInterlacedFields(AIst.st) ? 1 : 0;
    const std::string scale = Format("w=%d:h=%d:interl=%d:flags=0x%X", fit.Width, fit.Height, fields, Fsws_flags);
    if ((fit.Width != cropWidth || fit.Height != cropHeight) &&
        (ret = Append(graph, last, "scale", "scale", scale)) < 0)
      return fail(ret);
    if ((fit.Width != enc->width || fit.Height != enc->height) &&
        (ret = Append(graph, last, "pad", "bars",
                      Format("w=%d:h=%d:x=%d:y=%d:color=black", enc->width, enc->height, fit.X, fit.Y))) < 0)
      return fail(ret);
    if ((ret = Append(graph, last, "setsar", "frame_sar", Format("sar=%d/%d", fit.Sar.num, fit.Sar.den))) < 0)
      return fail(ret);
  } else if (fit.Bars) {
    if ((ret = Append(graph, last, "scale", "scale",
                      Format("w=%d:h=%d:flags=0x%X", fit.Width, fit.Height, Fsws_flags))) < 0 ||
        (ret = Append(graph, last, "pad", "bars",
                      Format("w=%d:h=%d:x=%d:y=%d:color=black", enc->width, enc->height, fit.X, fit.Y))) < 0 ||
        (ret = Append(graph, last, "setsar", "frame_sar", Format("sar=%d/%d", fit.Sar.num, fit.Sar.den))) < 0)
      return fail(ret);
  } else if ((cropWidth != enc->width || cropHeight != enc->height) &&
             (ret = Append(graph, last, "scale", "scale",
                           Format("w=%d:h=%d:flags=0x%X", enc->width, enc->height, Fsws_flags))) < 0) {
    return fail(ret);
  }
  // Text subtitles drawn at the output's size: sharp, and never cropped away.
  if ((ret = AppendSubtitleBurn(graph, last, AIst, enc->width, enc->height, false)) < 0)
    return fail(ret);
  // 4. Scalers the graph inserts itself (format conversions) use the same flags.
  graph->scale_sws_opts = AV.av_strdup(Format("flags=0x%X", Fsws_flags).c_str());

  // 5. The user's description between "in" (the last filter) and "out".
  TInOutPtr outputs = Endpoint("in", last);
  TInOutPtr inputs = Endpoint("out", sink);
  if (!outputs || !inputs)
    return fail(AVERROR(ENOMEM));
  AVFilterInOut *in = inputs.release();
  AVFilterInOut *out = outputs.release();
  // Without a description of the user's the ends are joined directly.
  ret = AV.avfilter_graph_parse_ptr(graph, Fvfilters.empty() ? "null" : Fvfilters.c_str(), &in, &out, nullptr);
  AV.avfilter_inout_free(&in);
  AV.avfilter_inout_free(&out);
  if (ret < 0)
    return fail(ret);

  // 6. Formats and links; the encoder takes what arrives at the sink.
  if ((ret = AV.avfilter_graph_config(graph, nullptr)) < 0)
    return fail(ret);
  AIst.input_video_filter = src;
  AIst.out_video_filter = sink;
  // An open encoder keeps its size; the graph scales to it.
  if (AEncoderOpen)
    return 0;
  enc->width = AV.av_buffersink_get_w(sink);
  enc->height = AV.av_buffersink_get_h(sink);
  const AVRational outSar = AV.av_buffersink_get_sample_aspect_ratio(sink);
  if (outSar.num > 0) {
    enc->sample_aspect_ratio = outSar;
    AOst.st->sample_aspect_ratio = outSar;
  }
  return 0;
}

void TCustomFFmpeg::StartDeinterlacing(TAVInputStream &AIst, const AVFrame *APicture) {
  if (AIst.auto_deinterlace != 3 || !APicture->interlaced_frame || AIst.filter_graph)
    return;
  AIst.auto_deinterlace = 2;
  for (auto &ost : FPlan.OutputStreams) {
    if (!ost->encoding_needed || ost->st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        FPlan.InputStreams[static_cast<size_t>(ost->source_index)].get() != &AIst)
      continue;
    // The graph crops and scales to the open encoder's size as the scaler
    // did; a graph that cannot be made leaves the pictures as they come.
    CheckPictureSize(AIst.file_index, AIst.index, APicture->width, APicture->height);
    if (BuildVideoGraph(AIst, *ost, APicture->width, APicture->height, APicture->format,
                        APicture->sample_aspect_ratio, true) < 0) {
      FFLogger().Log(this, llWarning, "Deinterlacing failed.");
      AIst.auto_deinterlace = 0;
    }
    return;
  }
}

void TCustomFFmpeg::FollowPictureSize(TAVInputStream &AIst, const AVFrame *APicture) {
  const AVFilterLink *source = AIst.input_video_filter->outputs[0];
  if (APicture->width == source->w && APicture->height == source->h && APicture->format == source->format)
    return;
  TAVOutputStream *ost = nullptr;
  for (auto &candidate : FPlan.OutputStreams)
    if (candidate->encoding_needed && candidate->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        FPlan.InputStreams[static_cast<size_t>(candidate->source_index)].get() == &AIst) {
      ost = candidate.get();
      break;
    }
  if (!ost)
    return;
  const char *name = AV.av_get_pix_fmt_name(static_cast<AVPixelFormat>(APicture->format));
  FFLogger().LogFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", AIst.file_index, AIst.index,
                    APicture->width, APicture->height, name ? name : "none");
  CheckPictureSize(AIst.file_index, AIst.index, APicture->width, APicture->height);
  // What the graph still holds (a deinterlacer keeps a picture back) goes
  // out at its own time before the graph goes.
  const int64_t pts = AIst.pts;
  FilterAndDispatch(AIst, nullptr);
  AIst.pts = pts;
  AV.avfilter_graph_free(&AIst.filter_graph);
  AIst.input_video_filter = AIst.out_video_filter = nullptr;
  // The bands in proportion to the new size of the upright picture; the
  // graph scales what is left to the open encoder's size.
  const AVCodecParameters *par = AIst.st->codecpar;
  const bool swaps = UprightOf(AIst.st).SwapsSides;
  const int oldWidth = swaps ? par->height : par->width, oldHeight = swaps ? par->width : par->height;
  const int newWidth = swaps ? APicture->height : APicture->width;
  const int newHeight = swaps ? APicture->width : APicture->height;
  const auto band = [](int ANewSize, int ABand, int AOldSize) {
    const int b = AOldSize > 0 ? static_cast<int>(static_cast<int64_t>(ANewSize) * ABand / AOldSize) : 0;
    return std::max(0, b - (b & 1));
  };
  ost->topBand = band(newHeight, ost->original_topBand, oldHeight);
  ost->bottomBand = band(newHeight, ost->original_bottomBand, oldHeight);
  ost->leftBand = band(newWidth, ost->original_leftBand, oldWidth);
  ost->rightBand = band(newWidth, ost->original_rightBand, oldWidth);
  if (BuildVideoGraph(AIst, *ost, APicture->width, APicture->height, APicture->format, APicture->sample_aspect_ratio,
                      true) < 0)
    throw FFmpegException("Error opening filters!");
}

void TCustomFFmpeg::FilterAndDispatch(TAVInputStream &AIst, AVFrame *APicture) {
  if (APicture) {
    FollowPictureSize(AIst, APicture);
    // Burned-in cues are timed in their own time line; the graph runs in it.
    AIst.subtitle_shift = SubtitleShift(AIst);
    APicture->pts = AIst.pts + AIst.subtitle_shift;
    if (AIst.subtitle_src)
      PushSubtitleCanvas(AIst, APicture->pts);
    if (AV.av_buffersrc_add_frame_flags(AIst.input_video_filter, APicture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      throw FFmpegException("Error while filtering the picture");
  } else {
    // The cues end with the pictures (a source that cannot take its end
    // only stops feeding the overlay).
    if (AIst.subtitle_src && AV.av_buffersrc_add_frame_flags(AIst.subtitle_src, nullptr, 0) < 0)
      AIst.subtitle_src = nullptr;
    if (AV.av_buffersrc_add_frame_flags(AIst.input_video_filter, nullptr, 0) < 0)
      return;
  }
  if (!AIst.picref && !(AIst.picref = AV.av_frame_alloc()))
    throw FFmpegException("av_mallocz fail");
  while (AV.av_buffersink_get_frame(AIst.out_video_filter, AIst.picref) >= 0) {
    // Pictures leave in the sink's time base: a deinterlacer halves it.
    if (AIst.picref->pts != AV_NOPTS_VALUE)
      AIst.pts = AV.av_rescale_q(AIst.picref->pts, AV.av_buffersink_get_time_base(AIst.out_video_filter),
                                 AV_TIME_BASE_Q) -
                 AIst.subtitle_shift;
    try {
      DispatchDecoded(AIst, AIst.picref, nullptr, 0, nullptr, AV_NOPTS_VALUE);
    } catch (...) {
      AV.av_frame_unref(AIst.picref);
      throw;
    }
    AV.av_frame_unref(AIst.picref);
  }
}

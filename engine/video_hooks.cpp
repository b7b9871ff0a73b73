// What happens to a decoded picture before it is filtered and encoded
// (deinterlacing, the custom hook, hook modules) and to an encoded one after
// (the preview bitmap event and the preview window).
#include "engine/custom_ffmpeg.h"
#include "engine/video_hook.h"

#include "platform/convert.h"

#include <dlfcn.h>

#include <exception>
#include <map>
#include <mutex>

// A node in the singly linked list that starts at FFirstHook. Process is non-null for every node
// in the list, because AddVideoHook refuses a module without it. ctx is whatever Configure stored,
// and stays null when the module has no Configure.
struct TFrameHookEntry {
  TFrameHookEntry *next = nullptr;
  ZvHookConfigureFn Configure = nullptr;
  ZvHookProcessFn Process = nullptr;
  ZvHookReleaseFn Release = nullptr;
  void *ctx = nullptr;
};

namespace {

// The work frame in PreProcessVideoFrame is freed on every path, including early returns.
// av_frame_free also drops any reference the frame still holds.
struct TFrameDeleter {
  void operator()(AVFrame *p) const { AV.av_frame_free(&p); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;

// Hook modules by file name. A module is loaded once per process and never
// unloaded: a later conversion reuses it, and code of a module may still be
// referenced by what it handed out.
std::mutex GModuleLock; // guards GModules
// Only successful loads are inserted, so a file that failed to open is tried again on the next
// call.
std::map<std::string, void *> GModules;

// The lock is held across the open as well as the lookup, so two threads asking for the same file
// get one handle and one map entry.
void *LoadHookModule(const std::string &AFileName) {
  std::lock_guard<std::mutex> g(GModuleLock);
  if (auto it = GModules.find(AFileName); it != GModules.end())
    return it->second;
  std::vector<void *> deps; // kept loaded with the module
  void *handle = OpenWithFolderDependencies(AFileName, deps);
  if (!handle) {
    // dlerror gives null when no error is recorded; the file name is then logged in its place.
    const char *why = dlerror();
    AV.av_log(nullptr, AV_LOG_ERROR, "%s\n", why ? why : AFileName.c_str());
    return nullptr;
  }
  GModules[AFileName] = handle;
  return handle;
}

// Only the first four plane pointers and strides are copied, never pixels. The result aliases the
// frame's buffers and is valid only while the frame keeps them.
TPictureRef RefOf(const AVFrame *APicture) {
  TPictureRef ref;
  for (int i = 0; i < 4; ++i) {
    ref.Data[i] = APicture->data[i];
    ref.Linesize[i] = APicture->linesize[i];
  }
  return ref;
}

// (Re)builds the stream's deinterlacer for the picture's size and format:
// buffer -> kerndeint (every pixel, as a fixed deinterlacer does) -> sink in
// the same format. False when the libraries cannot make it.
bool EnsureDeinterlacer(TAVInputStream &AIst, const AVFrame *APicture) {
  // The graph is reused while size and pixel format match the last build; a change in any of the
  // three tears it down and rebuilds it.
  if (AIst.deint_graph && AIst.deint_width == APicture->width && AIst.deint_height == APicture->height &&
      AIst.deint_pix_fmt == APicture->format)
    return true;
  AV.avfilter_graph_free(&AIst.deint_graph);
  AIst.deint_src = AIst.deint_sink = nullptr;
  AIst.deint_graph = AV.avfilter_graph_alloc();
  if (!AIst.deint_graph)
    return false;
  const AVFilter *buffer = AV.avfilter_get_by_name("buffer");
  const AVFilter *deint = AV.avfilter_get_by_name("kerndeint");
  const AVFilter *sink = AV.avfilter_get_by_name("buffersink");
  if (!buffer || !deint || !sink)
    return false;
  const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=1/1", APicture->width,
                                  APicture->height, APicture->format, AV_TIME_BASE);
  AVFilterContext *filter = nullptr;
  if (AV.avfilter_graph_create_filter(&AIst.deint_src, buffer, "src", args.c_str(), nullptr, AIst.deint_graph) < 0 ||
      AV.avfilter_graph_create_filter(&filter, deint, "deinterlace", "thresh=0", nullptr, AIst.deint_graph) < 0)
    return false;
  AIst.deint_sink = AV.avfilter_graph_alloc_filter(AIst.deint_graph, sink, "out");
  // The sink accepts only the picture's own format, so the deinterlaced picture has the same
  // layout the hooks and later stages expect.
  const AVPixelFormat format = static_cast<AVPixelFormat>(APicture->format);
  if (!AIst.deint_sink ||
      AV.av_opt_set_bin(AIst.deint_sink, "pix_fmts", reinterpret_cast<const uint8_t *>(&format), sizeof format,
                        AV_OPT_SEARCH_CHILDREN) < 0 ||
      AV.avfilter_init_str(AIst.deint_sink, nullptr) < 0 || AV.avfilter_link(AIst.deint_src, 0, filter, 0) < 0 ||
      AV.avfilter_link(filter, 0, AIst.deint_sink, 0) < 0 || AV.avfilter_graph_config(AIst.deint_graph, nullptr) < 0) {
    AV.avfilter_graph_free(&AIst.deint_graph);
    AIst.deint_src = AIst.deint_sink = nullptr;
    return false;
  }
  AIst.deint_width = APicture->width;
  AIst.deint_height = APicture->height;
  AIst.deint_pix_fmt = APicture->format;
  return true;
}

// The deinterlaced picture in AOut (a new reference), or false.
bool Deinterlace(TAVInputStream &AIst, AVFrame *APicture, AVFrame *AOut) {
  if (!EnsureDeinterlacer(AIst, APicture))
    return false;
  // KEEP_REF makes the source take its own reference, so APicture stays owned by the caller.
  // Exactly one picture is read back; if the sink has none, the caller keeps the original.
  if (AV.av_buffersrc_add_frame_flags(AIst.deint_src, APicture, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
    return false;
  return AV.av_buffersink_get_frame(AIst.deint_sink, AOut) >= 0;
}

} // namespace

// AWords[0] is the module file, and the whole vector, file name included, becomes Configure's
// argv. Returns 0 on success and -1 on any failure. On failure the unique_ptr frees the half-made
// entry, but the module stays loaded in GModules.
int32_t TCustomFFmpeg::AddVideoHook(const std::vector<std::string> &AWords) {
  if (AWords.empty())
    return -1;
  const std::string &file = AWords[0];
  void *module = LoadHookModule(file);
  if (!module)
    return -1;
  auto entry = std::make_unique<TFrameHookEntry>();
  entry->Configure = reinterpret_cast<ZvHookConfigureFn>(dlsym(module, "Configure"));
  entry->Process = reinterpret_cast<ZvHookProcessFn>(dlsym(module, "Process"));
  entry->Release = reinterpret_cast<ZvHookReleaseFn>(dlsym(module, "Release"));
  if (!entry->Process) {
    AV.av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", file.c_str());
    return -1;
  }
  // Configure is required only when there are words after the file name; a module with no
  // arguments may omit it.
  if (!entry->Configure && AWords.size() > 1) {
    AV.av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", file.c_str());
    return -1;
  }
  if (entry->Configure) {
    // The strings are copied because argv needs writable char pointers that outlive the call.
    std::vector<std::string> words = AWords; // the module may keep or change them while configuring
    std::vector<char *> argv;
    for (auto &w : words)
      argv.push_back(w.data());
    // argv ends with a null entry, like main's; the count passed excludes it.
    argv.push_back(nullptr);
    if (entry->Configure(&entry->ctx, static_cast<int>(words.size()), argv.data()) != 0) {
      AV.av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", file.c_str());
      return -1;
    }
  }
  // Appending at the tail keeps the order of addition, and that is the order in which Process is
  // called.
  TFrameHookEntry **tail = &FFirstHook;
  while (*tail)
    tail = &(*tail)->next;
  *tail = entry.release();
  return 0;
}

// Entries are freed from the head, and each Release gets the ctx its Configure produced. The
// modules themselves stay loaded.
void TCustomFFmpeg::ReleaseVideoHooks() {
  while (FFirstHook) {
    TFrameHookEntry *entry = FFirstHook;
    FFirstHook = entry->next;
    if (entry->Release)
      entry->Release(entry->ctx);
    delete entry;
  }
}

void TCustomFFmpeg::PreProcessVideoFrame(TAVInputStream &AIst, AVFrame *APicture) {
  // Counted for every picture, even when no hook runs, so handlers see numbers of decoded
  // pictures.
  ++FHookFrameNumber;
  StartDeinterlacing(AIst, APicture);
  // Taken before any processing; the same value goes to the custom hook and to every module.
  const int64_t pts = AIst.pts;
  const bool custom = FOnCustomHook && !FCustomHookOff;
  const bool modules = Fusing_vhook && FFirstHook;
  if (!Fdo_deinterlace && !custom && !modules)
    return;

  const AVPixelFormat format = static_cast<AVPixelFormat>(APicture->format);
  // An alignment of 1 gives the packed size; a negative result means the format or size is
  // unusable.
  const int size = AV.av_image_get_buffer_size(format, APicture->width, APicture->height, 1);
  if (size < 0) {
    FFLogger().Log(this, llError, "hook buf malloc error.");
    return;
  }
  FHookBufSize = std::max(FHookBufSize, size);

  // The working picture: the deinterlaced one, or a copy of the decoded one
  // unless the decoder no longer shares it. Either way the decoded picture
  // then refers to it.
  if (Fdo_deinterlace) {
    TFramePtr work(AV.av_frame_alloc());
    if (work && Deinterlace(AIst, APicture, work.get())) {
      // copy_props carries the decoded picture's timestamps and metadata over. The flag is cleared
      // so later checks see a progressive picture.
      AV.av_frame_copy_props(work.get(), APicture);
      work->interlaced_frame = 0;
      // APicture now holds the deinterlaced buffers; work is left empty, so its deleter frees only
      // the shell.
      AV.av_frame_unref(APicture);
      AV.av_frame_move_ref(APicture, work.get());
    } else {
      // On failure the original, still interlaced picture goes on unchanged.
      FFLogger().Log(this, llError, "Deinterlacing failed.");
    }
  }
  if (!custom && !modules)
    return;
  // The buffers are copied if shared, so hooks writing in place cannot alter pictures that others
  // still reference.
  if (AV.av_frame_make_writable(APicture) < 0) {
    FFLogger().Log(this, llError, "hook buf malloc error.");
    return;
  }

  // The custom hook takes precedence: while it is on, modules do not run for this picture.
  if (custom) {
    RunCustomHook(APicture, pts);
  } else {
    ZvHookPicture picture{};
    for (int i = 0; i < 4; ++i) {
      picture.data[i] = APicture->data[i];
      picture.linesize[i] = APicture->linesize[i];
    }
    for (TFrameHookEntry *entry = FFirstHook; entry; entry = entry->next)
      entry->Process(entry->ctx, &picture, APicture->format, APicture->width, APicture->height, pts);
  }
}

// Converts the picture into FHookContext's bitmap and calls the handler. The bitmap is written
// back only if update is still true. The handler can clear update to skip the write-back, or set
// stop to turn hooks off. An exception skips the write-back but leaves the hook on; a failed
// conversion either way sets stop.
void TCustomFFmpeg::RunCustomHook(AVFrame *APicture, int64_t APTS) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(APicture->format);
  TPictureRef picture = RefOf(APicture);
  TRGBConvertContext &ctx = FHookContext.Context;
  bool update = true;
  bool stop = false;
  if (!PictureToBitmap(ctx, picture, format, APicture->width, APicture->height)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    stop = true;
  } else {
    try {
      FOnCustomHook(this, ctx.Bitmap.get(), FHookFrameNumber, APTS, update, stop);
    } catch (const std::exception &e) {
      FFLogger().Log(this, llError, std::string("Error occurs OnCustomHook: ") + e.what());
      update = false;
    } catch (...) {
      FFLogger().Log(this, llError, "Error occurs OnCustomHook: unknown exception");
      update = false;
    }
    if (update && !BitmapToPicture(ctx, picture, format, APicture->width, APicture->height)) {
      FFLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
      stop = true;
    }
  }
  // Stopping also clears Fusing_vhook, so modules stop along with the custom hook.
  if (stop) {
    FCustomHookOff = true;
    Fusing_vhook = false;
  }
}

// Flags and previewer are read under the lock, so other threads may change them while this call
// works on the snapshot. The bitmap event takes priority over the preview window.
void TCustomFFmpeg::RunPostHooks(const AVFrame *APicture, int64_t APTS) {
  TPostHooks hooks;
  std::shared_ptr<TPreviewer> previewer;
  {
    std::lock_guard<TCriticalSection> g(PostHookLock());
    hooks = FPostHooks;
    previewer = FPostContext.Previewer;
  }
  const bool bitmap = (hooks & PostHookBit(phBitmap)) && FOnPreviewBitmap;
  const bool preview = !bitmap && (hooks & PostHookBit(phPreview));
  if (!bitmap && !preview)
    return;
  FPostContext.preview_cur_time = AV.av_gettime_relative();
  // Times are in microseconds. A zero last time lets the first picture through. Otherwise a gap
  // equal to PreviewInterval is still skipped; only a strictly larger gap passes.
  if (FPostContext.preview_last_time && FPostContext.preview_cur_time - FPostContext.preview_last_time <= PreviewInterval)
    return;

  TPostHooks removed = 0;
  TRGBConvertContext &ctx = FPostContext.Context;
  if (!PictureToBitmap(ctx, RefOf(APicture), static_cast<AVPixelFormat>(APicture->format), APicture->width,
                       APicture->height)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    removed = PostHookBit(bitmap ? phBitmap : phPreview);
  } else if (bitmap) {
    // Only std::exception is caught here; anything else propagates to the caller.
    try {
      FOnPreviewBitmap(this, ctx.Bitmap.get(), FHookFrameNumber, APTS);
    } catch (const std::exception &e) {
      // A failing handler switches previews off; the conversion goes on.
      FFLogger().Log(this, llError, std::string("Error occurs OnPreviewBitmap: ") + e.what());
      removed = PostHookBit(phBitmap);
    }
  } else {
    // Created outside the lock. It is stored only if the preview flag is still set, otherwise it
    // serves this one picture and is destroyed on return.
    if (!previewer) {
      previewer = std::make_shared<TPreviewer>();
      std::lock_guard<TCriticalSection> g(PostHookLock());
      if (FPostHooks & PostHookBit(phPreview))
        FPostContext.Previewer = previewer;
    }
    if (!previewer->PaintFrame(ctx.Bitmap.get(), FHookFrameNumber, APTS))
      removed = PostHookBit(phPreview);
  }
  // Taken after the work, so the interval counts from the end of the last preview.
  FPostContext.preview_last_time = AV.av_gettime_relative();
  if (removed) {
    // The previewer is moved out under the lock but destroyed only after the lock is released, at
    // the end of this block.
    std::shared_ptr<TPreviewer> dropped;
    {
      std::lock_guard<TCriticalSection> g(PostHookLock());
      FPostHooks &= ~removed;
      if (removed & PostHookBit(phPreview))
        dropped = std::move(FPostContext.Previewer);
    }
  }
}

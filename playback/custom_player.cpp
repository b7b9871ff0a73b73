// The player component: properties, Open and Stop, pause and step, seeking,
// stream switching, the picture on screen, the state model with its event
// queue, the play thread's SDL event loop and the position and end check.
#include "playback/custom_player.h"

#include "platform/convert.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace player_detail;

namespace {

// The flush packet's data: consumers know it by this address.
const uint8_t kFlushText[] = "FLUSH";

// The player whose event the current thread is delivering, so that an Open
// from inside OnState does not wait for the thread that called it.
thread_local const TCustomPlayer *tDeliveringFor = nullptr;

// Maps the audio choice to the name Open writes to SDL_AUDIODRIVER: adDirectSound gives
// "pulseaudio", adWaveOut gives "alsa", and any other value gives null, which leaves the variable
// untouched.
const char *AudioDriverName(TAudioDriver ADriver) {
  switch (ADriver) {
  case adDirectSound:
    return "pulseaudio";
  case adWaveOut:
    return "alsa";
  default:
    return nullptr;
  }
}

// The same for SDL_VIDEODRIVER: vdDirectDraw gives "x11", vdGDI gives "wayland", and anything else
// gives null.
const char *VideoDriverName(TVideoDriver ADriver) {
  switch (ADriver) {
  case vdDirectDraw:
    return "x11";
  case vdGDI:
    return "wayland";
  default:
    return nullptr;
  }
}

} // namespace

// The probe is created once and later only attached to each playback's context; the event queue
// exists from the start, so QueueEvent never meets a null queue.
TCustomPlayer::TCustomPlayer(TObject *) : TFFBaseComponent(LIBS_PLAYER), FAVProbe(std::make_unique<TAVProbe>()) {
  FEventQueue = std::make_shared<TPlayEvent>();
}

TCustomPlayer::~TCustomPlayer() {
  {
    // Handlers are cleared first, under their lock, so calls still queued read them when they run
    // and find nothing to call.
    std::lock_guard<std::mutex> g(FHandlerLock);
    FOnPosition = nullptr;
    FOnState = nullptr;
    FOnHook = nullptr;
  }
  // Stop needs SDL's functions; without them loaded no playback can have been started.
  if (AV.SDL_Quit)
    Stop(true);
  // The current event thread joins the old ones, and all are waited for, so none outlives the
  // player.
  if (FEventThread)
    FOldEventThreads.push_back(std::move(FEventThread));
  ReapEventThreads(true);
  if (FSnapshotScaler && AV.sws_freeContext)
    AV.sws_freeContext(FSnapshotScaler);
  if (FFlushPacket && AV.av_packet_free) {
    // data points at the static kFlushText rather than at memory of the packet, so it is cleared
    // before av_packet_free.
    FFlushPacket->data = nullptr;
    AV.av_packet_free(&FFlushPacket);
  }
}

// ---------------------------------------------------------------------------
// Small helpers

void TCustomPlayer::Report(TLogLevel ALevel, const std::string &AMsg) {
  {
    // The lock is needed because the play and event threads report as well; LastErrMsg returns a
    // copy under the same lock.
    std::lock_guard<std::mutex> g(FErrLock);
    FLastErrMsg = AMsg;
  }
  FFLogger().Log(this, ALevel, AMsg);
}

std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard<std::mutex> g(FErrLock);
  return FLastErrMsg;
}

void TCustomPlayer::PushEvent(uint32_t AType, void *AData) {
  SDL_Event ev;
  // The event is zeroed so its unused fields are defined; data1 carries the video state pointer.
  std::memset(&ev, 0, sizeof ev);
  ev.type = AType;
  ev.user.data1 = AData;
  AV.SDL_PushEvent(&ev);
}

// Other threads simply block. The main thread tries the lock in 10 ms slices and pumps its queue
// in between, so a holder waiting on RunOnMainThread can finish and release it.
std::unique_lock<std::recursive_timed_mutex> TCustomPlayer::LockData() const {
  std::unique_lock<std::recursive_timed_mutex> lock(FDataLock, std::defer_lock);
  if (!IsMainThread()) {
    lock.lock();
    return lock;
  }
  // The play thread may be waiting for a thread that waits for the main thread.
  while (!lock.try_lock_for(std::chrono::milliseconds(10)))
    PumpMainThread();
  return lock;
}

// Waits in 100 ms slices, pumping the main thread when called there. It returns false without the
// event once FVideoState is null, so a closed playback never keeps the caller waiting.
bool TCustomPlayer::WaitEventPumping(TEvent &AEvent) {
  const bool main = IsMainThread();
  for (;;) {
    if (AEvent.WaitFor(100) == wrSignaled)
      return true;
    if (main)
      PumpMainThread();
    if (!FVideoState.load())
      return false;
  }
}

// Polls Finished every 10 ms so the main thread keeps serving the RunOnMainThread calls of the
// finishing thread; WaitFor then only collects a thread that has already finished.
void TCustomPlayer::JoinThreadPumping(TThread *AThread) {
  const bool main = IsMainThread();
  while (!AThread->Finished()) {
    if (main)
      PumpMainThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  AThread->WaitFor();
}

// With AWait every old event thread is joined and removed; without it only the finished ones are
// removed, and the rest stay for a later call.
void TCustomPlayer::ReapEventThreads(bool AWait) {
  for (auto it = FOldEventThreads.begin(); it != FOldEventThreads.end();) {
    if (AWait)
      JoinThreadPumping(it->get());
    if ((*it)->Finished()) {
      (*it)->WaitFor();
      it = FOldEventThreads.erase(it);
    } else {
      ++it;
    }
  }
}

void TCustomPlayer::ShutdownSDL() {
  if (AV.SDL_Quit)
    AV.SDL_Quit();
}

// Puts the per-playback settings back to their defaults: start and play time not set, stop at the
// end, no flip, no wanted streams and Fseek_by_bytes back to -1.
void TCustomPlayer::ResetRunState() {
  FPlaying = false;
  FPausedNow = false;
  FLastPTS = kNotSet;
  FCurrentPTS = -1;
  Fstep = false;
  for (int &w : Fwanted_stream)
    w = -1;
  Fseek_by_bytes = -1;
  Fstart_time = kNotSet;
  FPlayTime = kNotSet;
  FRepeatType = rtStop;
  FVerticalFlip = false;
  FSeeking = false;
}

// ---------------------------------------------------------------------------
// States and events

void TCustomPlayer::SetState(TPlayState AState) {
  FState = AState;
  bool handled;
  {
    std::lock_guard<std::mutex> g(FHandlerLock);
    // Only whether a handler exists is checked here; the handler itself is read again when the
    // event is delivered.
    handled = static_cast<bool>(FOnState);
  }
  // Without an OnState handler no state is queued, but psStop still queues ekQuit, which
  // DeliverEvent treats as the end of delivery.
  if (handled)
    QueueEvent(ekState, AState);
  else if (AState == psStop)
    QueueEvent(ekQuit, 0);
}

void TCustomPlayer::WaitStateTaken() {
  const std::shared_ptr<TPlayEvent> queue = std::atomic_load(&FEventQueue);
  // Polls at most 500 times, 1 ms apart, while LastIs(ekState) holds, giving the event thread time
  // to take the state before the next one is queued.
  for (int waited = 0; waited < 500 && queue->LastIs(ekState); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TCustomPlayer::QueueEvent(TPlayEventKind AKind, int64_t AValue) {
  std::shared_ptr<TPlayEvent> queue = std::atomic_load(&FEventQueue);
  // Each item carries the seek serial current when it is queued, so a position taken before a
  // later seek is dropped at delivery.
  queue->Put(AKind, AValue, FSeekSerial.load());
}

void TCustomPlayer::DeliverEvent(const TPlayEventItem &AItem, bool &AEnd) {
  std::function<void()> call;
  switch (AItem.Kind) {
  case ekPosition:
    // FEventPTS and FEventState record the value being handed out before the handler runs.
    FEventPTS = AItem.Value;
    // The handler is read when the call runs: a handler cleared meanwhile
    // (the destructor clears them) is not called any more.
    call = [this, pts = AItem.Value, serial = AItem.Serial] {
      // Taken before a seek that came meanwhile: the old place.
      if (serial != FSeekSerial.load())
        return;
      TPositionEvent handler;
      {
        std::lock_guard<std::mutex> g(FHandlerLock);
        handler = FOnPosition;
      }
      if (handler)
        handler(this, pts);
    };
    break;
  case ekState: {
    const auto state = static_cast<TPlayState>(AItem.Value);
    FEventState = state;
    call = [this, state] {
      TPlayStateEvent handler;
      {
        std::lock_guard<std::mutex> g(FHandlerLock);
        handler = FOnState;
      }
      if (handler)
        handler(this, state);
    };
    // psStop ends delivery after its handler call; any other kind, such as ekQuit, ends it without
    // a call.
    AEnd = state == psStop;
    break;
  }
  default:
    AEnd = true;
    return;
  }
  auto guarded = [this, call] {
    // tDeliveringFor names this player while the handler runs and is restored afterwards, even
    // when the handler throws, so nested deliveries keep their own value; Open reads it to avoid
    // waiting for its own event thread.
    const TCustomPlayer *outer = tDeliveringFor;
    tDeliveringFor = this;
    try {
      call();
    } catch (...) {
      tDeliveringFor = outer;
      throw;
    }
    tDeliveringFor = outer;
  };
  try {
    // A std::exception from a handler is logged and does not stop the event thread's delivery.
    if (FTriggerEventInMainThread)
      RunOnMainThread(guarded);
    else
      guarded();
  } catch (const std::exception &e) {
    FFLogger().Log(this, llError, std::string("event handler failed: ") + e.what());
  }
}

// Each setter swaps its handler under FHandlerLock, the lock every reader of a handler takes.
void TCustomPlayer::SetOnFileOpen(TFileOpenEvent AHandler) {
  std::lock_guard<std::mutex> g(FHandlerLock);
  FOnFileOpen = std::move(AHandler);
}
void TCustomPlayer::SetOnHook(THookEvent AHandler) {
  std::lock_guard<std::mutex> g(FHandlerLock);
  FOnHook = std::move(AHandler);
}
void TCustomPlayer::SetOnPosition(TPositionEvent AHandler) {
  std::lock_guard<std::mutex> g(FHandlerLock);
  FOnPosition = std::move(AHandler);
}
void TCustomPlayer::SetOnState(TPlayStateEvent AHandler) {
  std::lock_guard<std::mutex> g(FHandlerLock);
  FOnState = std::move(AHandler);
}

void TCustomPlayer::CheckPosition(TVideoState *is) {
  // Image sequences report neither a position nor an end.
  if (is->IsImage2)
    return;
  std::lock_guard<std::mutex> g(FPositionLock);
  int64_t pts;
  if (is->video_st) {
    // Clocks are in seconds and the position in µs from the stream's start: a clock of 12.3456 s
    // with StartTime 1,000,000 gives 11,345,600.
    pts = std::llround(GetVideoClock(is) * 1000000.0) - is->StartTime;
  } else if (is->audio_st) {
    pts = std::llround(GetAudioClock(is) * 1000000.0) - is->StartTime;
    // For audio alone, passing the audio stream's duration counts as reaching the container's, so
    // the end check below fires even when the container duration is longer.
    if (is->AudioDuration > 0 && pts >= is->AudioDuration)
      pts = std::max(pts, is->Duration);
  } else {
    return;
  }
  if (is->Duration > 0 && pts >= is->Duration) {
    pts = is->Duration;
    if (FLastPTS != is->Duration)
      FLastPTS = 0; // the end is always reported
  }
  // While a seek is on its way the clock still tells the old place: the
  // position follows the seek's first picture instead.
  const bool seeking = FSeeking || is->seek_req;
  if (!seeking)
    FCurrentPTS = pts;
  // A position is queued only when it moved more than 10000 µs from the last one reported. From
  // 5,000,000, a position of 5,008,000 is silent and one of 5,012,000 is queued.
  if (!seeking && (FLastPTS == kNotSet || std::llabs(pts - FLastPTS) > 10000)) {
    FLastPTS = pts;
    bool handled;
    {
      std::lock_guard<std::mutex> hg(FHandlerLock);
      handled = static_cast<bool>(FOnPosition);
    }
    if (handled)
      QueueEvent(ekPosition, pts);
  }
  // EventEOF makes psEnd a one-time state for each reach of the end; devices never report it.
  if (!is->IsDevice && !is->EventEOF && is->ReachEOF) {
    is->EventEOF = true;
    SetState(psEnd);
  }
  // A seek on its way still shows the old position: wait for it to land.
  if (FPlayTime != kNotSet && !FSeeking && !is->seek_req) {
    // FPlayTime counts from the start time when one is set: start 10,000,000 with play time
    // 5,000,000 ends at 15,000,000.
    const int64_t end = Fstart_time != kNotSet ? Fstart_time + FPlayTime : FPlayTime;
    if (pts >= end) {
      if (FRepeatType == rtStop) {
        // StreamPause toggles, so a paused playback is unpaused before the quit event is pushed.
        if (is->paused)
          StreamPause(is);
        PushEvent(FF_QUIT_EVENT, is);
      } else if (FRepeatType == rtLoop) {
        // rtLoop goes back to the start time, or, with none set, seeks to 0 with sfAny so that any
        // frame, not only a key frame, may be the target.
        if (Fstart_time != kNotSet)
          SeekTo(is, Fstart_time, 0);
        else
          SeekTo(is, 0, SeekFlag(sfAny));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The play thread

void TCustomPlayer::RunEventLoop() {
  // psPlay is queued first, so the host gets it before any pause or end of this playback.
  SetState(psPlay);
  bool pauseNow = false;
  {
    auto lock = LockData();
    TVideoState *is = FVideoState.load();
    if (is)
      is->play_announced = true;
    // Without video no picture ends the paused opening.
    if (is && !is->video_st && is->open_paused) {
      is->open_paused = 0;
      pauseNow = true;
    }
  }
  // Not under the lock: the host's handler of psPlay may call the player.
  if (pauseNow) {
    WaitStateTaken();
    SetState(psPause);
  }
  // SDL wakes a waiting event loop with a message to its window; the host's
  // window passes such messages to the host, not to SDL, so with a host
  // window the loop looks for events every few milliseconds instead.
  int waitMs = 100;
  try {
    for (;;) {
      SDL_Event ev;
      // Each turn handles one event or one timeout under FDataLock, and a null FVideoState ends
      // the loop.
      const int got = AV.SDL_WaitEventTimeout(&ev, waitMs);
      std::unique_lock<std::recursive_timed_mutex> lock(FDataLock);
      TVideoState *is = FVideoState.load();
      if (!is)
        break; // closed by a Stop that did not wait for us
      waitMs = FScreen.Foreign ? 5 : 100;
      if (!got)
        continue;
      // Both quit kinds close the playback on this thread, under the lock.
      if (ev.type == SDL_QUIT || ev.type == FF_QUIT_EVENT) {
        ClosePlayback();
        break;
      }
      if (ev.type == SDL_WINDOWEVENT) {
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // A host window only gets its SDL output reopened and redrawn; an own window is resized
          // to the new size.
          if (FScreen.Foreign) {
            VideoOpen(is, true);
            VideoRefresh(is, false);
          } else {
            ResizeWindow(is, ev.window.data1, ev.window.data2);
          }
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (is->paused)
            VideoRefresh(is, false);
          else
            VideoDisplay(is);
          break;
        default:
          break; // a close request of the host's window is the host's business
        }
      } else if (ev.type == FF_ALLOC_EVENT) {
        AllocPicture(is);
      } else if (ev.type == FF_REFRESH_EVENT) {
        VideoRefresh(is, true);
        is->refresh = 0;
      } else if (ev.type == FF_REOPEN_EVENT) {
        VideoOpen(is, true);
        if (is->paused)
          VideoRefresh(is, false);
        else
          VideoDisplay(is);
      }
    }
  } catch (const std::exception &e) {
    // An exception is logged as fatal and the playback closed here, so FStopEvent and psStop below
    // are still reached.
    FFLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
    std::unique_lock<std::recursive_timed_mutex> lock(FDataLock);
    ClosePlayback();
  }
  // FStopEvent is what Stop waits for; psStop is queued after it.
  FStopEvent.SetEvent();
  SetState(psStop);
}

// ---------------------------------------------------------------------------
// Open and Stop

bool TCustomPlayer::Open(const std::string &AFileName, uintptr_t AScreenHandle, bool APaused) {
  if (!AVLibLoaded()) {
    Report(llError, "libav or libsdl not loaded.");
    return false;
  }
  // What the caller set up for this playback must survive the end of the
  // previous one, which puts the run state back to its defaults.
  const int64_t startTime = Fstart_time, playTime = FPlayTime;
  const TRepeatType repeat = FRepeatType;
  const bool flip = FVerticalFlip;
  const int seekByBytes = Fseek_by_bytes;
  int wanted[AVMEDIA_TYPE_NB];
  std::copy(std::begin(Fwanted_stream), std::end(Fwanted_stream), wanted);

  // Stop(true) waits for the previous play thread; that playback's event thread moves to the old
  // list so it can finish delivering.
  Stop(true);
  if (FEventThread)
    FOldEventThreads.push_back(std::move(FEventThread));
  // The previous playback's psStop comes before this one's psPlay, unless we
  // are inside its delivery.
  ReapEventThreads(tDeliveringFor != this);

  Fstart_time = startTime;
  FPlayTime = playTime;
  FRepeatType = repeat;
  FVerticalFlip = flip;
  Fseek_by_bytes = seekByBytes;
  std::copy(std::begin(wanted), std::end(wanted), Fwanted_stream);

  // The default drivers leave SDL's own choice, which the environment may steer.
  if (const char *name = AudioDriverName(FAudioDriver))
    ::setenv("SDL_AUDIODRIVER", name, 1);
  if (const char *name = VideoDriverName(FVideoDriver))
    ::setenv("SDL_VIDEODRIVER", name, 1);
  // Timer and events are always initialised; audio and video only when they are not disabled.
  Uint32 flags = SDL_INIT_TIMER | SDL_INIT_EVENTS;
  if (!FDisableAudio)
    flags |= SDL_INIT_AUDIO;
  if (!FDisableDisplay)
    flags |= SDL_INIT_VIDEO;
  // SIGINT and SIGTERM belong to the program, which stops its work and quits.
  AV.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // On failure SDL is shut down again, so the next Open starts from scratch.
  if (AV.SDL_Init(flags) < 0) {
    Report(llError, ::Format("Could not initialize SDL with ScreenHandle(%u): %s", static_cast<unsigned>(AScreenHandle),
                           AV.SDL_GetError()));
    ShutdownSDL();
    return false;
  }
  // Driver names are logged, at debug level, only when a host window was given.
  if (AScreenHandle) {
    const char *audio = AV.SDL_GetCurrentAudioDriver();
    const char *video = AV.SDL_GetCurrentVideoDriver();
    FFLogger().Log(this, llDebug, ::Format("using audio driver: %s", audio ? audio : ""));
    FFLogger().Log(this, llDebug, ::Format("using video driver: %s", video ? video : ""));
  }
  if (!FDisableDisplay) {
    SDL_DisplayMode mode;
    // The desktop size of display 0 is kept as the full-screen size.
    if (AV.SDL_GetDesktopDisplayMode(0, &mode) != 0) {
      Report(llError, "SDL_GetVideoInfo() failed");
      ShutdownSDL();
      return false;
    }
    Ffs_screen_width = mode.w;
    Ffs_screen_height = mode.h;
  }
  // The flush packet is made once and kept across playbacks; consumers recognise it by its data
  // address, kFlushText.
  if (!FFlushPacket) {
    FFlushPacket = AV.av_packet_alloc();
    FFlushPacket->data = const_cast<uint8_t *>(kFlushText);
  }
  // Mouse motion and system window events would only fill the queue.
  AV.SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  AV.SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);

  FScreenHandle = AScreenHandle;
  FHookContext.Reset();
  // Each playback gets a new queue, while an old event thread keeps the queue it was given.
  std::atomic_store(&FEventQueue, std::make_shared<TPlayEvent>());
  // Set before OpenPlayback, so the opening already counts as paused.
  FPausedNow = APaused;
  // Ffile_iformat, set by SetFormat, forces the input format; on failure the last position is
  // forgotten and SDL shut down.
  if (!OpenPlayback(AFileName, Ffile_iformat, APaused)) {
    FLastPTS = kNotSet;
    ShutdownSDL();
    return false;
  }
  FFileName = AFileName;
  // The probe attaches the playback's context without owning it, so it reads but neither seeks nor
  // decodes.
  FAVProbe->SetFileHandle(FVideoState.load()->ic);
  if (FTriggerEventInMainThread)
    RunOnMainThread([this] { FileOpenStep(); });
  else
    FileOpenStep();
  // The event thread gets the same queue and starts before the play thread, so the psPlay that
  // RunEventLoop queues is delivered. FStopEvent is reset before the play thread exists, so Stop
  // waits for this playback.
  FEventThread = std::make_unique<TEventThread>(this, std::atomic_load(&FEventQueue));
  FEventThread->Start();
  FStopEvent.ResetEvent();
  FPlayThread = std::make_unique<TPlayThread>(this);
  FPlayThread->Start();
  return true;
}

void TCustomPlayer::FileOpenStep() {
  FRGBContext.Reset();
  TFileOpenEvent handler;
  {
    std::lock_guard<std::mutex> g(FHandlerLock);
    handler = FOnFileOpen;
  }
  TVideoState *is = FVideoState.load();
  if (!handler || !is)
    return;
  // Image sequences give the handler a duration of 0, and without a video decoder the frame size
  // is -1 x -1.
  const int64_t duration = is->IsImage2 ? 0 : is->Duration;
  int32_t fw = -1, fh = -1;
  if (is->video_dec)
    UprightSize(is, fw, fh);
  // The handler may change the screen size through its last two arguments; whatever it leaves
  // there is stored back.
  int32_t sw = FScreenWidth, sh = FScreenHeight;
  handler(this, duration, fw, fh, sw, sh);
  FScreenWidth = sw;
  FScreenHeight = sh;
}

void TCustomPlayer::Stop(bool AWaitForStop) {
  if (FPlaying && FVideoState.load()) {
    // A paused playback is unpaused, and stepping ended, before the quit event is pushed.
    if (FPausedNow)
      TogglePauseInternal();
    Fstep = false;
    auto lock = LockData();
    if (TVideoState *is = FVideoState.load())
      PushEvent(FF_QUIT_EVENT, is);
  }
  if (!AWaitForStop)
    return;
  // Waits in 100 ms slices for FStopEvent, pumping the main thread when called there.
  const bool main = IsMainThread();
  int turn = 1;
  for (;;) {
    if (FStopEvent.WaitFor(100) == wrSignaled)
      break;
    if (main)
      PumpMainThread();
    if (!FVideoState.load())
      break;
    std::unique_lock<std::recursive_timed_mutex> lock(FDataLock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(100)))
      continue;
    TVideoState *is = FVideoState.load();
    if (!is)
      break;
    ++turn;
    // Turns 2 to 10 push the quit event again, and while the playback is not Reading this goes on
    // up to turn 20. After that the play thread counts as unresponsive and the playback is closed
    // from here, under the lock.
    if (turn <= 10 || (turn <= 20 && !is->Reading)) {
      PushEvent(FF_QUIT_EVENT, is);
      continue;
    }
    // The play thread does not answer: close from here.
    ClosePlayback();
    break;
  }
  // The play thread is joined with pumping, and SDL is shut down whether or not a playback was
  // running.
  if (FPlayThread) {
    JoinThreadPumping(FPlayThread.get());
    FPlayThread.reset();
  }
  ShutdownSDL();
}

// ---------------------------------------------------------------------------
// Pause and step

void TCustomPlayer::StreamPause(TVideoState *is) {
  if (is->paused) {
    const double now = Now();
    // Runs only when resuming; frame_timer grows by now minus the moment the drift refers to (pts
    // - drift). With pts 5.0 and drift -5.0 that moment is 10.0 s, so resuming at 12.0 s adds 2 s.
    is->frame_timer = is->frame_timer + now + is->video_current_pts_drift - is->video_current_pts;
    // Unless pausing the reader returned ENOSYS, the video clock also advances by the pause
    // length; the drift is then recomputed from the new clock.
    if (is->read_pause_return != AVERROR(ENOSYS))
      is->video_current_pts = is->video_current_pts_drift + now;
    is->video_current_pts_drift = is->video_current_pts - now;
  }
  is->paused = !is->paused;
  // Paused while a seek is on its way: its picture still comes.
  if (is->paused && (is->seek_req || is->seek_done))
    is->seek_paused = 1;
  // Mirrors the state for readers that do not take the data lock.
  FPausedNow = is->paused != 0;
}

void TCustomPlayer::TogglePauseInternal() {
  // Waits up to 250 ms for a seek on its way; on timeout the event is set, so later waits pass at
  // once.
  if (FSeekEvent.WaitFor(250) == wrTimeout)
    FSeekEvent.SetEvent();
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  if (!is)
    return;
  if (!is->paused) {
    // When pausing with video, the lock is dropped while waiting up to 250 ms for the picture
    // event and then retaken. The playback may have closed or been paused meanwhile, so both are
    // checked again.
    if (is->video_stream >= 0) {
      // Let the picture of a seek arrive first, so the pause shows it.
      lock.unlock();
      if (FPictEvent.WaitFor(250) == wrTimeout)
        FPictEvent.SetEvent();
      lock = LockData();
      is = FVideoState.load();
      if (!is || is->paused)
        return;
    }
  }
  StreamPause(is);
}

// Pause, Resume and TogglePause do nothing when not playing; each ends stepping and announces the
// resulting state.
void TCustomPlayer::Pause() {
  if (!FPlaying || FPausedNow)
    return;
  TogglePauseInternal();
  Fstep = false;
  SetState(psPause);
}

void TCustomPlayer::Resume() {
  if (!FPlaying || !FPausedNow)
    return;
  TogglePauseInternal();
  Fstep = false;
  SetState(psResume);
}

void TCustomPlayer::TogglePause() {
  if (!FPlaying)
    return;
  TogglePauseInternal();
  Fstep = false;
  SetState(FPausedNow ? psPause : psResume);
}

void TCustomPlayer::StepToNextFrame() {
  if (!FPlaying)
    return;
  if (FPausedNow)
    TogglePauseInternal();
  // The exchange announces psStep only when stepping was off, so repeated steps send no new state
  // until a pause or resume clears Fstep.
  if (!Fstep.exchange(true))
    SetState(psStep);
}

// A player that is not playing counts as paused.
bool TCustomPlayer::Paused() const { return !FPlaying || FPausedNow; }

// ---------------------------------------------------------------------------
// Seeking

void TCustomPlayer::Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  bool video;
  {
    auto lock = LockData();
    TVideoState *is = FVideoState.load();
    // Ignored when nothing plays or while another seek is still pending (seek_req).
    if (!FPlaying || !is || is->seek_req)
      return;
    video = is->video_stream >= 0;
    SeekTo(is, APTS, ASeekFlags);
  }
  // When asked to wait, waits for the seek's end and, with a video stream, for its first picture;
  // a playback closed meanwhile ends the wait.
  if (AWaitForSeekEnd && WaitEventPumping(FSeekEvent) && video)
    WaitEventPumping(FPictEvent);
}

void TCustomPlayer::Seek(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  bool video;
  {
    auto lock = LockData();
    TVideoState *is = FVideoState.load();
    if (!FPlaying || !is || is->seek_req)
      return;
    video = is->video_stream >= 0;
    if (ASeekFlags & SeekFlag(sfByte)) {
      // The byte start is the shown picture's position, or else the input's current position.
      int64_t pos = is->video_current_pos;
      if (pos < 0 && is->ic->pb)
        pos = AV.avio_seek(is->ic->pb, 0, SEEK_CUR);
      // The byte distance is ADelta seconds at the container bit rate: 10 s at 1,600,000 bit/s
      // gives 2,000,000 bytes. Without a bit rate it is ADelta times 180000.
      const double amount = is->ic->bit_rate > 0 ? ADelta * static_cast<double>(is->ic->bit_rate) / 8.0
                                                 : ADelta * 180000.0;
      StreamSeek(is, pos + static_cast<int64_t>(amount), static_cast<int64_t>(amount),
                 static_cast<int>(ASeekFlags));
    } else {
      const double pos = GetMasterClock(is);
      // Time seeks start from the master clock, in AV_TIME_BASE units: a clock of 12.5 s with
      // ADelta 5 targets 17,500,000, with a relative amount of 5,000,000.
      StreamSeek(is, static_cast<int64_t>((pos + ADelta) * AV_TIME_BASE), std::llround(ADelta * AV_TIME_BASE),
                 static_cast<int>(ASeekFlags));
    }
  }
  if (AWaitForSeekEnd && WaitEventPumping(FSeekEvent) && video)
    WaitEventPumping(FPictEvent);
}

// ---------------------------------------------------------------------------
// Streams

int32_t TCustomPlayer::AudioStreamIndex() const {
  // Stream indexes are -1 when not playing or without a playback.
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  return FPlaying && is ? is->audio_stream.load() : -1;
}
int32_t TCustomPlayer::VideoStreamIndex() const {
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  return FPlaying && is ? is->video_stream.load() : -1;
}
int32_t TCustomPlayer::SubtitleStreamIndex() const {
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  return FPlaying && is ? is->subtitle_stream.load() : -1;
}
void TCustomPlayer::SetAudioStreamIndex(int32_t AValue) {
  // Only a different index, and only while playing, is passed on to SelectStream.
  if (FPlaying && AValue != AudioStreamIndex())
    SelectStream(AVMEDIA_TYPE_AUDIO, AValue);
}
void TCustomPlayer::SetVideoStreamIndex(int32_t AValue) {
  if (FPlaying && AValue != VideoStreamIndex())
    SelectStream(AVMEDIA_TYPE_VIDEO, AValue);
}
void TCustomPlayer::SetSubtitleStreamIndex(int32_t AValue) {
  if (FPlaying && AValue != SubtitleStreamIndex())
    SelectStream(AVMEDIA_TYPE_SUBTITLE, AValue);
}

// ---------------------------------------------------------------------------
// Outputs

void TCustomPlayer::SetAspectRatio(float AValue) {
  if (AValue == FAspectRatio)
    return;
  // The value is stored even without a playback; with one, the play thread is asked to reopen its
  // output.
  FAspectRatio = AValue;
  auto lock = LockData();
  if (TVideoState *is = FVideoState.load())
    PushEvent(FF_REOPEN_EVENT, is);
}

void TCustomPlayer::SetShowAudio(TShowAudio AValue) {
  // The mode is always stored but applied only to a playback with audio and an enabled display.
  FShowAudio = AValue;
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  if (is && is->audio_st && !FDisableDisplay) {
    is->show_audio = AValue;
    FScreen.ClearPending = true;
  }
}

void TCustomPlayer::ToggleAudioDisplay() {
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  if (!FPlaying || !is)
    return;
  // Cycles through the three modes 0, 1 and 2, then back to 0.
  is->show_audio = (is->show_audio + 1) % 3;
  FScreen.ClearPending = true;
}

TShowAudio TCustomPlayer::AudioDisplayMode() const {
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  return is ? static_cast<TShowAudio>(is->show_audio.load()) : saNone;
}

void TCustomPlayer::UpdateScreenPosition() {
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  // Only a host window (a non-zero FScreenHandle) needs its output reopened.
  if (is && FScreenHandle)
    PushEvent(FF_REOPEN_EVENT, is);
}

std::string TCustomPlayer::Format() const {
  return Ffile_iformat && Ffile_iformat->name ? Ffile_iformat->name : "";
}

void TCustomPlayer::SetFormat(const std::string &AValue) {
  if (!AVLibLoaded()) {
    Report(llError, "libav or libsdl not loaded.");
    return;
  }
  // An empty name removes the forced format; an unknown one raises Exception and keeps the
  // previous format.
  if (AValue.empty()) {
    Ffile_iformat = nullptr;
    return;
  }
  const AVInputFormat *f = AV.av_find_input_format(AValue.c_str());
  if (!f)
    throw Exception(::Format("Unknown input format: %s", AValue.c_str()));
  Ffile_iformat = f;
}

const TBitmap &TCustomPlayer::CurrentFrame(int64_t &APTS) {
  // APTS stays -1 unless a picture has been shown; the returned bitmap is a member that stays
  // valid until the next call.
  APTS = -1;
  auto lock = LockData();
  TVideoState *is = FVideoState.load();
  // Without a video decoder the result is a 0 x 0 bitmap.
  if (!is || !is->video_dec) {
    FNoFrame.SetSize(0, 0);
    return FNoFrame;
  }
  // The picture as shown: upright, its own size (odd ones too).
  int w = 0, h = 0;
  UprightSize(is, w, h);
  // The shown picture's own size wins over the decoder's upright size; before any picture the
  // result is black at the upright size.
  if (FScreen.HasShown) {
    w = FScreen.Shown.width;
    h = FScreen.Shown.height;
  }
  FFrameBitmap.SetSize(w, h);
  for (int y = 0; y < FFrameBitmap.Height(); ++y)
    std::memset(FFrameBitmap.ScanLine(y), 0, static_cast<size_t>(FFrameBitmap.RowSize()));
  if (!FScreen.HasShown)
    return FFrameBitmap;
  const TVideoPicture &shown = FScreen.Shown;
  APTS = std::llround(shown.pts * 1000000.0) - is->StartTime;
  TPictureRef pic;
  for (int i = 0; i < 3; ++i) {
    pic.Data[i] = const_cast<uint8_t *>(shown.Data[i]);
    pic.Linesize[i] = shown.Linesize[i];
  }
  // The shown planes are read as YUV 4:2:0; a failed conversion gives a 0 x 0 bitmap with APTS
  // already set.
  if (!PictureToBitmap(FRGBContext, pic, AV_PIX_FMT_YUV420P, shown.width, shown.height)) {
    FFrameBitmap.SetSize(0, 0);
    return FFrameBitmap;
  }
  const TBitmap &src = *FRGBContext.Bitmap;
  const int rows = std::min(src.Height(), FFrameBitmap.Height());
  // Only the overlap is copied, at 3 bytes a pixel, so a converted bitmap of another size cannot
  // overrun, and any rows or columns it lacks stay black.
  const size_t bytes = static_cast<size_t>(std::min(src.Width(), FFrameBitmap.Width())) * 3;
  for (int y = 0; y < rows; ++y)
    std::memcpy(FFrameBitmap.ScanLine(y), src.ScanLine(y), bytes);
  return FFrameBitmap;
}

void TCustomPlayer::UprightSize(TVideoState *is, int32_t &AWidth, int32_t &AHeight) const {
  AWidth = is->video_dec->width;
  AHeight = is->video_dec->height;
  // Quarter turns swap the sides: 1920 x 1080 rotated by 90 gives 1080 x 1920.
  if (is->Rotation == 90 || is->Rotation == 270)
    std::swap(AWidth, AHeight);
}

const TBitmap &TCustomPlayer::SnapshotFrame(int64_t &APTS) {
  // The picture as CurrentFrame gives it, so square pixels give the same
  // bitmap; other pixel shapes are then scaled to square ones.
  const TBitmap &frame = CurrentFrame(APTS);
  AVRational sar{1, 1};
  {
    auto lock = LockData();
    if (FScreen.HasShown)
      sar = FScreen.Shown.sar;
  }
  // With no picture, an empty bitmap, or unknown or square pixels, CurrentFrame's bitmap is
  // returned as is.
  if (APTS < 0 || frame.Empty() || sar.num <= 0 || sar.den <= 0 || sar.num == sar.den)
    return frame;
  // The wide side of a pixel sets the scale, so no detail is lost.
  int w = frame.Width(), h = frame.Height();
  // With 4/3 pixels, 720 x 576 widens to 960 x 576; with 3/4 pixels it grows taller instead, to
  // 720 x 768.
  if (sar.num > sar.den)
    w = static_cast<int>(AV.av_rescale(w, sar.num, sar.den));
  else
    h = static_cast<int>(AV.av_rescale(h, sar.den, sar.num));
  // The cached scaler is reused while sizes and formats stay the same. Both sides are single-plane
  // BGR24, so only plane 0 is passed, and when no scaler can be made the unscaled frame is
  // returned.
  FSnapshotScaler = AV.sws_getCachedContext(FSnapshotScaler, frame.Width(), frame.Height(), AV_PIX_FMT_BGR24, w, h,
                                             AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!FSnapshotScaler)
    return frame;
  FSnapshotBitmap.SetSize(w, h);
  const uint8_t *src[4] = {frame.ScanLine(0), nullptr, nullptr, nullptr};
  const int srcStride[4] = {frame.RowSize(), 0, 0, 0};
  uint8_t *dst[4] = {FSnapshotBitmap.ScanLine(0), nullptr, nullptr, nullptr};
  const int dstStride[4] = {FSnapshotBitmap.RowSize(), 0, 0, 0};
  AV.sws_scale(FSnapshotScaler, src, srcStride, 0, frame.Height(), dst, dstStride);
  return FSnapshotBitmap;
}

#include "jobs/job_manager.h"

#include "media/wide_file.h"
#include "platform/convert.h"
#include "platform/exceptions.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/temp_outputs.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Calls a terminate handler once, on a thread of its own, with its own copy
// of the record.
class TTerminateNotifier : public TThread {
public:
  TTerminateNotifier(TJobTerminateEvent AHandler, TObject *ASender, TTerminateInfo AInfo)
      : FHandler(std::move(AHandler)), FSender(ASender), FInfo(std::move(AInfo)) {}

protected:
  void Execute() override { FHandler(FSender, FInfo); }

private:
  TJobTerminateEvent FHandler;
  TObject *FSender;
  TTerminateInfo FInfo;
};

namespace {

// How deep this thread is in StartNextTask: a task that cannot start reports
// its end at once, inside the call, and that report must not start (and
// build) the next task while the lock is held; the loop around goes on.
thread_local int tStarting = 0;

struct TStartingHere {
  TStartingHere() { ++tStarting; }
  ~TStartingHere() { --tStarting; }
  TStartingHere(const TStartingHere &) = delete;
  TStartingHere &operator=(const TStartingHere &) = delete;
};

// The file behind an output name when the engine writes it as a plain file
// under a temporary name: that temporary, else empty.
std::string TemporaryOf(const std::string &AOutput) {
  const std::string temporary = TemporaryOutputName(URLToWideFileName(AOutput));
  std::error_code ec;
  return std::filesystem::is_regular_file(temporary, ec) ? temporary : std::string();
}

using TNameValues = std::vector<std::pair<std::string, std::string>>;

// The value of the first entry named AName, empty when none.
std::string ValueOf(const TNameValues &AList, const std::string &AName) {
  for (const auto &[name, value] : AList)
    if (name == AName)
      return value;
  return "";
}

void SetValue(TNameValues &AList, const std::string &AName, const std::string &AValue) {
  for (auto &[name, value] : AList)
    if (name == AName) {
      value = AValue;
      return;
    }
  if (!AValue.empty())
    AList.emplace_back(AName, AValue);
}

bool OneOf(const std::string &AName, std::initializer_list<const char *> ANames) {
  for (const char *n : ANames)
    if (AName == n)
      return true;
  return false;
}

std::string Dec(int64_t AValue) { return std::to_string(AValue); }

// Seconds since 1970 of a date-time counted in days since 1899-12-30, local
// time, with the zone's standard offset (daylight saving is not applied).
int64_t DateTimeToUnix(double ADateTime) {
  tzset();
  const double offsetDays = -static_cast<double>(timezone) / 86400.0;
  return static_cast<int64_t>(std::llround((ADateTime - 25569.0 - offsetDays) * 86400.0));
}

// A time field of the string forms: a decimal µs count, not set when unreadable.
int64_t TimeFromText(const std::string &AValue) {
  try {
    return StrToInt64(AValue);
  } catch (const EConvertError &) {
    return kTimeNotSet;
  }
}

// The input record the string forms describe: a "TimeStart" line sets that
// field, every other line goes on into ExtOptions.
TInputOptions InputOptionsFromText(const std::string &AExtOptions) {
  TInputOptions options;
  for (const auto &[name, value] : ParseExtOptions(AExtOptions)) {
    if (LowerCase(name) == "timestart")
      options.TimeStart = TimeFromText(value);
    else
      options.ExtOptions += name + "=" + value + "\n";
  }
  return options;
}

} // namespace

TCustomJobManager::TCustomJobManager() : TFFBaseComponent(LIBS_CONVERT), FAVProbe(std::make_unique<TAVProbe>()) {}

TCustomJobManager::~TCustomJobManager() {
  // Let a dispatcher that is delivering right now finish first.
  for (TCriticalSection *lock : {&FHookLock, &FPreviewLock, &FProgressLock, &FTerminateLock}) {
    lock->Enter();
    lock->Leave();
  }
  Stop(true);
  ReapNotifiers(true);
  FFFmpegList.Clear();
  FAVProbe.reset();
}

void TCustomJobManager::WorkingGuard(const char *AOperation) const {
  if (FWorking)
    throw Exception(Format("Cannot %s while working.", AOperation));
}

void TCustomJobManager::BuildGuard(const char *AOperation, int32_t ATaskIndex) {
  if (!FFeeding) {
    WorkingGuard(AOperation);
    return;
  }
  std::lock_guard<TCriticalSection> g(FTerminateLock);
  if (FWorking && ATaskIndex >= 0 && ATaskIndex < FTaken)
    throw Exception(Format("Cannot %s while working.", AOperation));
}

TAVProbe *TCustomJobManager::AVProbes(int32_t ATaskIndex, int32_t AFileIndex) const {
  const TFFmpeg *task = FFFmpegList.Get(ATaskIndex);
  return task ? task->AVProbe(AFileIndex) : nullptr;
}

void TCustomJobManager::ApplyInputOptions(TFFmpeg &ATask, const TInputOptions &AOptions) {
  for (const auto &[name, value] : ParseExtOptions(AOptions.ExtOptions)) {
    const std::string lname = LowerCase(name);
    // Stream additions, presets and filters only make sense for outputs.
    if (OneOf(lname, {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"}))
      continue;
    ATask.SetOption(lname, value);
  }
  if (!AOptions.FileFormat.empty())
    ATask.SetOption("f", AOptions.FileFormat);
  if (AOptions.TimeStart != kTimeNotSet)
    ATask.SetStartTime(AOptions.TimeStart);
  if (AOptions.ProgramID >= 0)
    ATask.SetOption("programid", Dec(AOptions.ProgramID));
}

std::string TCustomJobManager::SameAsAnyInput(const std::string &AFileName) const {
  // Released tasks have no names left: their files are done with.
  for (int32_t t = 0; t < FFFmpegList.Count(); ++t)
    for (const std::string &input : FFFmpegList.FileNames(t, false))
      if (SameFile(input, AFileName))
        return input;
  return {};
}

std::string TCustomJobManager::SameAsAnyOutput(const std::string &AFileName) const {
  for (int32_t t = 0; t < FFFmpegList.Count(); ++t)
    for (const std::string &output : FFFmpegList.FileNames(t, true))
      if (SameFile(output, AFileName))
        return output;
  return {};
}

std::string TCustomJobManager::InputFileName(int32_t ATaskIndex, int32_t AFileIndex) const {
  const std::vector<std::string> inputs = FFFmpegList.FileNames(ATaskIndex, false);
  return AFileIndex >= 0 && AFileIndex < static_cast<int32_t>(inputs.size()) ? inputs[static_cast<size_t>(AFileIndex)]
                                                                              : std::string();
}

std::unique_ptr<TFFmpeg> TCustomJobManager::NewTask(int32_t AMaxFiles) {
  auto task = std::make_unique<TFFmpeg>(AMaxFiles);
  task->ResetSession();
  task->SetVerbose(FVerbose);
  task->SetPostHooks((FPreview ? PostHookBit(phPreview) : 0) | (FPreviewBitmap ? PostHookBit(phBitmap) : 0));
  task->SetOnPreviewBitmap([this](TObject *ASender, TBitmap *ABitmap, int32_t AFrame, int64_t APTS) {
    TaskPreviewBitmap(static_cast<TCustomFFmpeg *>(ASender), ABitmap, AFrame, APTS);
  });
  task->SetOnProgress([this](TObject *ASender, int32_t AFileIndex, int32_t AFrame, int32_t AFPS, float AQuality,
                             float ABitRate, int64_t ASize, int64_t ADuration, int64_t ATotal) {
    TaskProgress(static_cast<TCustomFFmpeg *>(ASender), AFileIndex, AFrame, AFPS, AQuality, ABitRate, ASize, ADuration,
                 ATotal);
  });
  task->SetOnTerminate([this](TObject *ASender) { TaskTerminate(static_cast<TCustomFFmpeg *>(ASender)); });
  return task;
}

std::string TCustomJobManager::ProbedFormatOf(const std::string &AFileName) {
  if (!FAVProbe->FileHandle() || FAVProbe->FileName() != AFileName)
    return {};
  return FAVProbe->FormatName();
}

bool TCustomJobManager::OpenTaskInput(TFFmpeg &ATask, const std::string &AFileName, const TInputOptions *AOptions,
                                      const std::string &AProbedFormat, std::string &AError) {
  const int32_t index = ATask.nb_input_files();
  try {
    // Guessing a container tries every demuxer on the file's first bytes:
    // for a short file that costs as much as converting it. The probe's
    // answer is taken instead; a format the record asks for still wins.
    if (!AProbedFormat.empty())
      ATask.SetOption("f", AProbedFormat);
    if (AOptions) {
      ATask.StoreInputOptions(index, *AOptions);
      ApplyInputOptions(ATask, *AOptions);
    } else {
      ATask.ResetInputOptions(index);
    }
    if (!ATask.OpenInputFile(AFileName)) {
      ATask.ResetInputOptions(index);
      AError = ATask.LastErrMsg();
      return false;
    }
    ATask.AttachProbe(ATask.nb_input_files() - 1);
    ATask.NoteFile({false, AFileName, AOptions ? std::make_shared<const TInputOptions>(*AOptions) : nullptr, nullptr,
                    AProbedFormat});
    return true;
  } catch (const Exception &e) {
    AError = e.Message();
    return false;
  }
}

int32_t TCustomJobManager::AddTask(const std::string &AFileName, PInputOptions AOptions) {
  BuildGuard("AddTask", -1);
  // Another task would write over this input while it is being read.
  if (const std::string output = SameAsAnyOutput(AFileName); !output.empty()) {
    FLastErrMsg = Format("Input file \"%s\" is the output file of another task", AFileName.c_str());
    return -1;
  }
  try {
    std::unique_ptr<TFFmpeg> task = NewTask(FCustomMaxFiles);
    if (AOptions && AOptions->FileName.empty())
      AOptions->FileName = AFileName;
    std::string error;
    if (!OpenTaskInput(*task, AFileName, AOptions, ProbedFormatOf(AFileName), error)) {
      FLastErrMsg = error;
      return -1;
    }
    return FFFmpegList.Add(std::move(task));
  } catch (const Exception &e) {
    FLastErrMsg = e.Message();
    return -1;
  }
}

int32_t TCustomJobManager::AddTask(const std::string &AFileName, const std::string &AExtOptions) {
  TInputOptions options = InputOptionsFromText(AExtOptions);
  return AddTask(AFileName, &options);
}

bool TCustomJobManager::AddInputFile(int32_t ATaskIndex, const std::string &AFileName, PInputOptions AOptions) {
  BuildGuard("AddInputFile", ATaskIndex);
  bool queued = false;
  if (!UnparkTask(ATaskIndex, queued))
    return false;
  TFFmpeg *task = FFFmpegList.Get(ATaskIndex);
  bool opened = false;
  if (task->nb_input_files() >= task->MaxFiles()) {
    FLastErrMsg = Format("max input files %d reached", task->MaxFiles());
  } else if (const std::string output = SameAsAnyOutput(AFileName); !output.empty()) {
    FLastErrMsg = Format("Input file \"%s\" is the output file of another task", AFileName.c_str());
  } else {
    if (AOptions && AOptions->FileName.empty())
      AOptions->FileName = AFileName;
    std::string error;
    opened = OpenTaskInput(*task, AFileName, AOptions, ProbedFormatOf(AFileName), error);
    if (!opened)
      FLastErrMsg = error;
  }
  if (queued)
    ParkTask(ATaskIndex);
  return opened;
}

bool TCustomJobManager::AddInputFile(int32_t ATaskIndex, const std::string &AFileName,
                                     const std::string &AExtOptions) {
  TInputOptions options = InputOptionsFromText(AExtOptions);
  return AddInputFile(ATaskIndex, AFileName, &options);
}

bool TCustomJobManager::SetOutputFile(int32_t ATaskIndex, const std::string &AFileName, POutputOptions AOptions) {
  BuildGuard("SetOutputFile", ATaskIndex);
  bool queued = false;
  if (!UnparkTask(ATaskIndex, queued))
    return false;
  TFFmpeg *task = FFFmpegList.Get(ATaskIndex);
  bool opened = false;
  if (task->nb_output_files() >= task->MaxFiles()) {
    FLastErrMsg = Format("max output files %d reached", task->MaxFiles());
  } else if (const std::string input = SameAsAnyInput(AFileName); !input.empty()) {
    // Opening an output empties it: never one that is an input.
    FLastErrMsg = Format("Output file \"%s\" is the same file as the input \"%s\"; it would be overwritten",
                         AFileName.c_str(), input.c_str());
  } else {
    if (AOptions && AOptions->FileName.empty())
      AOptions->FileName = AFileName;
    std::string error;
    opened = OpenTaskOutput(*task, AFileName, AOptions, error);
    if (!opened)
      FLastErrMsg = error;
  }
  // A task whose output is set waits as names and records; one that was
  // queued goes back to waiting whatever the call gave.
  if (opened || queued)
    ParkTask(ATaskIndex);
  return opened;
}

bool TCustomJobManager::OpenTaskOutput(TFFmpeg &ATask, const std::string &AFileName, const TOutputOptions *AOptions,
                                       std::string &AError) {
  TFFmpeg *task = &ATask;
  const int32_t index = task->nb_output_files();
  TNameValues defaults; // "def_…" keys and the stream keys of ExtOptions, in order
  bool join = false;
  try {
    if (AOptions) {
      const TOutputOptions &o = *AOptions;
      task->StoreOutputOptions(index, o);
      SetValue(defaults, "def_acodec", o.AudioCodec);
      SetValue(defaults, "def_vcodec", o.VideoCodec);
      SetValue(defaults, "def_scodec", o.SubtitleCodec);
      SetValue(defaults, "def_apre", o.AudioPreset);
      SetValue(defaults, "def_vpre", o.VideoPreset);
      SetValue(defaults, "def_spre", o.SubtitlePreset);
      SetValue(defaults, "def_s", o.FrameSize);
      SetValue(defaults, "def_vf", o.VideoFilters);
      const std::vector<TExtOption> lines = ParseExtOptions(o.ExtOptions);
      for (const auto &[name, value] : lines) {
        std::string key = LowerCase(name);
        if (value.empty() || !OneOf(key, {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vfilters", "vf"}))
          continue;
        if (key == "vfilters")
          key = "vf";
        if (ValueOf(defaults, "def_" + key).empty())
          SetValue(defaults, "def_" + key, value);
        defaults.emplace_back(key, value);
      }

      if (o.TargetType != ttIgnore) {
        static const char *const targets[] = {"", "vcd", "svcd", "dvd"};
        const char *norm = o.NormType == ntPAL ? "pal" : o.NormType == ntNTSC ? "ntsc" : "auto";
        task->ApplyTarget(targets[o.TargetType], norm, o.NormDefault == ntPAL ? "pal" : "ntsc");
      }
      for (const char *kind : {"acodec", "vcodec", "scodec"}) {
        const std::string v = ValueOf(defaults, std::string("def_") + kind);
        if (!v.empty())
          task->SetOption(kind, v);
      }
      for (const char *kind : {"apre", "vpre", "spre"}) {
        const std::string v = ValueOf(defaults, std::string("def_") + kind);
        if (!v.empty())
          task->LoadPreset(kind, v);
      }
      for (const auto &[name, value] : lines) {
        const std::string lname = LowerCase(name);
        if (OneOf(lname, {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf", "acodec",
                          "vcodec", "scodec", "s"}))
          continue;
        task->SetOption(lname, value);
      }

      // Record fields after ExtOptions: an applied field overrides the line.
      if (!o.FileFormat.empty())
        task->SetOption("f", o.FileFormat);
      if (o.PacketSize > 0)
        task->ApplyGenericOption("packetsize", Dec(o.PacketSize));
      if (o.MuxRate > 0)
        task->ApplyGenericOption("muxrate", Dec(o.MuxRate));
      if (o.MuxDelay > 0)
        task->SetMuxDelay(o.MuxDelay);
      if (o.MuxPreload > 0)
        task->SetMuxPreload(o.MuxPreload);
      if (o.DisableAudio)
        task->SetOption("an", "1");
      if (o.AudioVolume >= 0)
        task->SetAudioVolume(o.AudioVolume);
      if (o.AudioChannels > 0)
        task->SetOption("ac", Dec(o.AudioChannels));
      if (o.AudioSampleRate > 0)
        task->SetOption("ar", Dec(o.AudioSampleRate));
      if (o.AudioBitrate > 0)
        task->ApplyGenericOption("ab", Dec(o.AudioBitrate));
      if (o.AudioBitRateTolerance > 0)
        task->ApplyGenericOption("abt", Dec(o.AudioBitRateTolerance));
      task->SetOption("alang", o.AudioLanguage);
      task->SetOption("async", Dec(o.AudioSyncMethod));
      // The record's value is always set; an "async" line still has the last word.
      for (const auto &[name, value] : lines)
        if (LowerCase(name) == "async")
          task->SetOption("async", value);
      if (!o.AudioTag.empty())
        task->SetOption("atag", o.AudioTag);
      if (o.DisableVideo)
        task->SetOption("vn", "1");
      if (!o.FrameRate.empty())
        task->SetOption("r", o.FrameRate);
      if (!o.FrameAspectRatio.empty())
        task->SetOption("aspect", o.FrameAspectRatio);
      const std::pair<const char *, int32_t> crops[] = {
          {"croptop", o.CropTop}, {"cropbottom", o.CropBottom}, {"cropleft", o.CropLeft}, {"cropright", o.CropRight}};
      for (const auto &[name, value] : crops)
        if (value > 0)
          task->SetOption(name, Dec(value));
      const std::pair<const char *, int32_t> rates[] = {{"g", o.GroupPictureSize}, {"vb", o.VideoBitrate},
                                                        {"maxrate", o.VideoMaxRate}, {"minrate", o.VideoMinRate},
                                                        {"bt", o.VideoBitRateTolerance}, {"bufsize", o.VideoBufSize}};
      for (const auto &[name, value] : rates)
        if (value > 0)
          task->ApplyGenericOption(name, Dec(value));
      task->SetOption("vsync", Dec(o.VideoSyncMethod));
      if (!o.VideoTag.empty())
        task->SetOption("vtag", o.VideoTag);
      task->SetOption("vlang", o.VideoLanguage);
      if (o.DisableSubtitle)
        task->SetOption("sn", "1");
      task->SetOption("slang", o.SubtitleLanguage);
      task->SetOption("isync", o.InputSync ? "1" : "0");
      if (o.CopyTimestamp)
        task->SetOption("copyts", "1");
      if (o.TimeStart != kTimeNotSet)
        task->SetStartTime(o.TimeStart);
      if (o.TimeLength != kTimeNotSet)
        task->SetRecordingTime(o.TimeLength);
      if (o.Info.TimeStamp == 0.0)
        task->SetRecordingTimestamp(static_cast<int64_t>(std::time(nullptr)));
      else if (o.Info.TimeStamp > 0)
        task->SetRecordingTimestamp(DateTimeToUnix(o.Info.TimeStamp));
      // One choice of the user's covers both: the input's tags and its cover.
      if (!o.KeepTags) {
        task->SetOption("keep_tags", "0");
        task->SetOption("keep_covers", "0");
      }
      // Even loudness; off (0) leaves an ExtOptions line in force.
      if (o.Loudness != 0)
        task->SetOption("loudness", Format("%g", o.Loudness));
      if (o.Info.Year > 0)
        task->AddMetadata("year", Dec(o.Info.Year));
      if (o.Info.Track > 0)
        task->AddMetadata("track", Dec(o.Info.Track));
      const std::pair<const char *, const std::string *> tags[] = {
          {"title", &o.Info.Title},     {"author", &o.Info.Author}, {"copyright", &o.Info.Copyright},
          {"comment", &o.Info.Comment}, {"album", &o.Info.Album},   {"genre", &o.Info.Genre}};
      for (const auto &[key, text] : tags)
        if (!text->empty())
          task->AddMetadata(key, *text);

      const std::string size = ValueOf(defaults, "def_s");
      if (!size.empty())
        task->SetOption("s", size);
      const std::string filters = ValueOf(defaults, "def_vf");
      if (!filters.empty())
        task->SetOption("vfilters", filters);
      if (o.CustomHook)
        task->SetOnCustomHook([this](TObject *ASender, TBitmap *ABitmap, int32_t AFrame, int64_t APTS, bool &AUpdate,
                                     bool &AStopHook) {
          TaskCustomHook(static_cast<TCustomFFmpeg *>(ASender), ABitmap, AFrame, APTS, AUpdate, AStopHook);
        });
      join = o.Join;
    } else {
      task->ResetOutputOptions(index);
    }

    if (task->OpenOutputFile(AFileName, join) < 0) {
      AError = task->LastErrMsg();
      task->ResetOutputOptions(index);
      return false;
    }
    task->NoteFile(
        {true, AFileName, nullptr, AOptions ? std::make_shared<const TOutputOptions>(*AOptions) : nullptr, ""});
    if (!AOptions)
      return true;

    // Streams added after the main ones take the stream keys of ExtOptions in
    // order, falling back to the defaults.
    const auto take = [&](const std::string &AKey) {
      for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (it->first == AKey) {
          const std::string value = it->second;
          defaults.erase(it);
          task->SetOption(AKey, value);
          return;
        }
      task->SetOption(AKey, ValueOf(defaults, "def_" + AKey));
    };
    for (const auto &[name, value] : ParseExtOptions(AOptions->ExtOptions)) {
      const std::string lname = LowerCase(name);
      if (lname == "newaudio") {
        take("acodec");
        take("apre");
      } else if (lname == "newvideo") {
        take("vcodec");
        take("vpre");
        take("s");
        take("vf");
      } else if (lname == "newsubtitle") {
        take("scodec");
        take("spre");
      } else {
        continue;
      }
      task->SetOption(lname, value);
    }
    return true;
  } catch (const Exception &e) {
    AError = e.Message();
    return false;
  }
}

bool TCustomJobManager::SetOutputFile(int32_t ATaskIndex, const std::string &AFileName,
                                      const std::string &AExtOptions) {
  TOutputOptions options;
  for (const auto &[name, value] : ParseExtOptions(AExtOptions)) {
    const std::string lname = LowerCase(name);
    if (lname == "hook" || lname == "customhook") {
      options.CustomHook = true;
    } else if (lname == "join") {
      options.Join = true;
    } else if (lname == "timestart") {
      options.TimeStart = TimeFromText(value);
    } else if (lname == "timelength") {
      options.TimeLength = TimeFromText(value);
    } else {
      options.ExtOptions += name + "=" + value + "\n";
    }
  }
  return SetOutputFile(ATaskIndex, AFileName, &options);
}

void TCustomJobManager::ClearTasks() {
  if (FWorking && !FTerminated)
    throw Exception("Cannot ClearTasks while working.");
  ReapNotifiers(true);
  FFFmpegList.Clear();
  FLastErrMsg.clear();
  std::lock_guard<TCriticalSection> g(FTerminateLock);
  FCompleteTasks = 0;
  FCurrentTask = -1;
  FPendingTasks = 0;
  FTerminated = false;
  FThreadMode = false;
  FWorking = false;
}

void TCustomJobManager::Exchange(int32_t ATaskIndex1, int32_t ATaskIndex2) {
  WorkingGuard("Exchange");
  FFFmpegList.Exchange(ATaskIndex1, ATaskIndex2);
}

void TCustomJobManager::RemoveTask(int32_t ATaskIndex) {
  BuildGuard("RemoveTask", ATaskIndex);
  FFFmpegList.Delete(ATaskIndex);
}

void TCustomJobManager::SetPreview(bool AValue) {
  FFFmpegList.SetPostHook(phPreview, AValue);
  FPreview = AValue;
}

void TCustomJobManager::SetPreviewBitmap(bool AValue) {
  FFFmpegList.SetPostHook(phBitmap, AValue);
  FPreviewBitmap = AValue;
}

int32_t TCustomJobManager::CodecThreadsFor(int32_t ARunningAtOnce) const {
  if (FCodecThreads > 0)
    return FCodecThreads;
  // Half a thread more per core than there are cores: frame-threaded codecs
  // (x264 first) wait on their reference pictures, and the spare threads
  // keep every core busy meanwhile (a lone 720p H.264 task on two cores: 0.64
  // of the one-thread time with two threads, 0.58 with three).
  const int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, cores * 3 / 2 / std::max(1, ARunningAtOnce));
}

void TCustomJobManager::Start(int32_t AThreadCount) {
  WorkingGuard("StartTask");
  const int32_t count = FFFmpegList.Count();
  {
    std::lock_guard<TCriticalSection> g(FTerminateLock);
    FCompleteTasks = 0;
    FCurrentTask = 0;
    FPendingTasks = count;
    FTerminated = false;
    FThreadMode = AThreadCount > 0;
    FWorking = true;
    // A fed batch shares the codec threads among the slots it will fill.
    FRunningAtOnce = FThreadMode ? std::max(1, FFeeding ? AThreadCount : std::min(AThreadCount, count)) : 1;
    FSlots = AThreadCount;
    FRunning = 0;
    FTaken = count;
  }
  if (count == 0) {
    // Nothing to run: the batch is over at once, so ClearTasks can follow
    // (a fed one once feeding ends).
    if (!FFeeding)
      TaskTerminate(nullptr);
    return;
  }
  if (FThreadMode) {
    // At most AThreadCount now, in list order; each task that ends starts
    // the next.
    FillSlots();
    return;
  }
  while (true) {
    {
      // A handler may stop the batch meanwhile.
      std::lock_guard<TCriticalSection> g(FTerminateLock);
      if (FPendingTasks <= 0)
        break;
    }
    StartNextTask();
  }
}

void TCustomJobManager::FillSlots() {
  if (tStarting > 0)
    return;
  while (true) {
    {
      // Workers that end start further tasks and change the counts meanwhile.
      std::lock_guard<TCriticalSection> g(FTerminateLock);
      if (FPendingTasks <= 0 || (FThreadMode && FRunning >= FSlots))
        return;
    }
    StartNextTask();
  }
}

void TCustomJobManager::RunTaskLocked(TFFmpeg *ATask, std::unique_lock<TCriticalSection> &AGuard,
                                      TConvertThread *&AThread) {
  ATask->SetScheduled();
  ATask->ReportInterval = static_cast<int64_t>(FProgressInterval) * 1000;
  ATask->SetCodecThreads(CodecThreadsFor(FRunningAtOnce));
  if (FThreadMode) {
    // A task that cannot start has already sent its terminate notification.
    AThread = ATask->StartConvert(true, FThreadPriority);
  } else {
    // The whole run happens here; Stop must be able to take the lock meanwhile.
    AGuard.unlock();
    ATask->StartConvert(false, FThreadPriority);
  }
}

void TCustomJobManager::StartNextTask() {
  const TStartingHere starting;
  TConvertThread *thread = nullptr;
  int32_t index;
  TQueuedTask *queued = nullptr;
  bool build = false;
  int64_t stops = 0;
  {
    // In thread mode a built task is made ready to run under the lock: a
    // Stop that comes after then finds it converting and waits for it, and
    // one that came before has left nothing pending.
    std::unique_lock<TCriticalSection> g(FTerminateLock);
    if (FPendingTasks <= 0)
      return;
    index = FCurrentTask;
    --FPendingTasks;
    ++FCurrentTask;
    if (FThreadMode)
      ++FRunning;
    if (TFFmpeg *task = FFFmpegList.Get(index)) {
      RunTaskLocked(task, g, thread);
    } else {
      // Queued: built below, without the lock (opening files takes a while,
      // and its log lines may wait for the main thread, which may be
      // waiting for this lock). A Stop meanwhile waits for the build.
      queued = FFFmpegList.Queued(index);
      build = true;
      ++FBuilding;
      stops = FStops;
    }
  }
  if (thread)
    thread->Start();
  if (!build)
    return;

  std::string error = "Task was released before it ran";
  std::unique_ptr<TFFmpeg> built = queued ? BuildQueuedServing(*queued, error) : nullptr;
  std::unique_ptr<TQueuedTask> replaced;
  {
    std::unique_lock<TCriticalSection> g(FTerminateLock);
    --FBuilding;
    if (built && stops == FStops) {
      TFFmpeg *task = built.get();
      replaced = FFFmpegList.Install(index, std::move(built));
      // Its temporaries are the running task's now.
      replaced->Placeholders.clear();
      RunTaskLocked(task, g, thread);
    } else {
      // Stopped while it was built, or it could not be built: it ends
      // without having run (the built one is freed below).
      const bool failed = !built && stops == FStops;
      TaskEnded(TTerminateInfo{index, false, failed, failed ? error : std::string()}, FThreadMode);
    }
  }
  if (thread)
    thread->Start();
}

std::unique_ptr<TFFmpeg> TCustomJobManager::BuildQueued(const TQueuedTask &AQueued, std::string &AError) {
  try {
    std::unique_ptr<TFFmpeg> task = NewTask(AQueued.MaxFiles);
    for (const TTaskFile &file : AQueued.Files) {
      // Each call gets its own copy of the record, as the first one did.
      if (file.Output) {
        std::unique_ptr<TOutputOptions> options =
            file.OutputOptions ? std::make_unique<TOutputOptions>(*file.OutputOptions) : nullptr;
        if (!OpenTaskOutput(*task, file.FileName, options.get(), AError))
          return nullptr;
      } else {
        std::unique_ptr<TInputOptions> options = file.Input ? std::make_unique<TInputOptions>(*file.Input) : nullptr;
        if (!OpenTaskInput(*task, file.FileName, options.get(), file.ProbedFormat, AError))
          return nullptr;
      }
    }
    return task;
  } catch (const Exception &e) {
    AError = e.Message();
    return nullptr;
  }
}

std::unique_ptr<TFFmpeg> TCustomJobManager::BuildQueuedServing(const TQueuedTask &AQueued, std::string &AError) {
  if (!IsMainThread())
    return BuildQueued(AQueued, AError);
  // Opening files takes the library lock, which a running task holds while
  // it opens its encoder, and that task may be waiting for the main thread
  // to take a log line: the main thread must not wait for the lock itself.
  std::unique_ptr<TFFmpeg> built;
  std::atomic<bool> done{false};
  std::thread builder([&] {
    built = BuildQueued(AQueued, AError);
    done = true;
  });
  while (!done)
    if (PumpMainThread() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  builder.join();
  return built;
}

void TCustomJobManager::ParkTask(int32_t ATaskIndex) {
  if (!FLazyTasks)
    return;
  const TFFmpeg *task = FFFmpegList.Get(ATaskIndex);
  if (!task || task->nb_output_files() == 0)
    return;
  auto queued = std::make_unique<TQueuedTask>();
  queued->MaxFiles = task->MaxFiles();
  queued->Files = task->Files();
  for (const TTaskFile &file : queued->Files)
    if (file.Output)
      if (std::string temporary = TemporaryOf(file.FileName); !temporary.empty())
        queued->Placeholders.push_back(std::move(temporary));
  const std::vector<std::string> placeholders = queued->Placeholders;
  // Freeing the task removes its empty temporaries; they come back empty,
  // so the output names stay taken (they are in the journal already).
  FFFmpegList.Park(ATaskIndex, std::move(queued)).reset();
  for (const std::string &path : placeholders) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
      ::close(fd);
  }
}

bool TCustomJobManager::UnparkTask(int32_t ATaskIndex, bool &AWasQueued) {
  const TQueuedTask *queued = FFFmpegList.Queued(ATaskIndex);
  AWasQueued = queued != nullptr;
  if (!queued)
    return true;
  std::string error;
  std::unique_ptr<TFFmpeg> task = BuildQueuedServing(*queued, error);
  if (!task) {
    FLastErrMsg = error;
    return false;
  }
  FFFmpegList.Install(ATaskIndex, std::move(task))->Placeholders.clear();
  return true;
}

void TCustomJobManager::SetFeeding(bool AOn) {
  if (AOn) {
    FFeeding = true;
    return;
  }
  if (!FFeeding)
    return;
  StartAdded();
  std::lock_guard<TCriticalSection> g(FTerminateLock);
  FFeeding = false;
  FinalWhenAllEnded();
}

void TCustomJobManager::StartAdded() {
  {
    std::lock_guard<TCriticalSection> g(FTerminateLock);
    if (!FWorking || FTerminated)
      return;
    const int32_t count = FFFmpegList.Count();
    FPendingTasks += count - FTaken;
    FTaken = count;
  }
  FillSlots();
}

void TCustomJobManager::FinalWhenAllEnded() {
  if (FWorking && !FTerminated && !FFeeding && FPendingTasks <= 0 && FCompleteTasks >= FFFmpegList.Count())
    FireAllTerminated();
}

void TCustomJobManager::ReleaseTask(int32_t ATaskIndex) {
  if (FFFmpegList.Queued(ATaskIndex)) {
    {
      std::lock_guard<TCriticalSection> g(FTerminateLock);
      // Taken into the batch and neither started nor ended by a stop.
      if (FWorking && !FTerminated && ATaskIndex < FTaken && !FFFmpegList.Queued(ATaskIndex)->Ended)
        throw Exception("Cannot ReleaseTask while working.");
    }
    FFFmpegList.Release(ATaskIndex);
    return;
  }
  const TFFmpeg *task = FFFmpegList.Get(ATaskIndex);
  if (!task)
    return;
  if (FWorking && !(task->TerminateTaken() && !task->Converting()))
    throw Exception("Cannot ReleaseTask while working.");
  FFFmpegList.Release(ATaskIndex);
}

void TCustomJobManager::Pause() { FFFmpegList.Pause(); }

void TCustomJobManager::Resume() { FFFmpegList.Resume(); }

void TCustomJobManager::Stop(bool AWaitFor) {
  {
    std::lock_guard<TCriticalSection> g(FTerminateLock);
    FPendingTasks = 0;
    ++FStops;
    // Queued tasks that never started end now, as the engine ends a built
    // one that never ran (a task being built sees the stop and ends too).
    if (FWorking && !FTerminated)
      for (int32_t i = std::max(0, FCurrentTask); i < FFFmpegList.Count(); ++i)
        if (TQueuedTask *queued = FFFmpegList.Queued(i); queued && !queued->Ended) {
          queued->Ended = true;
          TaskEnded(TTerminateInfo{i, false, false, ""}, false);
        }
    // Nothing more comes: the batch ends with the tasks it has (at once when
    // all of them have ended already).
    if (FFeeding) {
      FFeeding = false;
      FinalWhenAllEnded();
    }
  }
  FFFmpegList.Stop(AWaitFor);
  if (AWaitFor)
    WaitForDeliveries();
}

void TCustomJobManager::WaitForDeliveries() {
  {
    std::lock_guard<TCriticalSection> g(FTerminateLock);
    // On the caller's thread every notification was made before its task's
    // run returned; there is no worker and no notifier to wait for.
    if (!FThreadMode)
      return;
  }
  // A worker's engine may look idle while its notification is still on its
  // way into TaskTerminate: wait for the task to have been taken as well
  // (taken under the lock, so a taken task's event has been handed on).
  // The engine's stop has ended every run, so each wait here is short.
  while (true) {
    bool taken = true;
    {
      std::lock_guard<TCriticalSection> g(FTerminateLock);
      taken = FBuilding == 0;
      for (int32_t i = 0; i < FFFmpegList.Count() && taken; ++i)
        if (const TFFmpeg *task = FFFmpegList.Get(i))
          taken = !task->Converting() && (!task->RunEnded() || task->TerminateTaken());
    }
    if (taken)
      break;
    WaitTurn();
  }
  ReapNotifiers(true);
}

void TCustomJobManager::WaitTurn() {
  // A handler the workers or notifiers wait on may need the main thread.
  if (IsMainThread())
    PumpMainThread();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void TCustomJobManager::TaskTerminate(TCustomFFmpeg *ATask) {
  bool fill = false;
  {
    std::lock_guard<TCriticalSection> g(FTerminateLock);
    if (!ATask) {
      FireAllTerminated();
      return;
    }
    auto *task = static_cast<TFFmpeg *>(ATask);
    // Counted once: two stops in quick succession can make the engine report
    // a task that never ran twice.
    if (!task->TakeTerminate())
      return;
    fill = TaskEnded(TTerminateInfo{FFFmpegList.IndexOf(ATask), ATask->Finished(), ATask->FatalException(),
                                    ATask->FatalException() ? ATask->FatalMessage() : std::string()},
                     FThreadMode && task->Scheduled());
  }
  // The next task starts outside the lock: a queued one is built first.
  if (fill)
    FillSlots();
}

bool TCustomJobManager::TaskEnded(const TTerminateInfo &AInfo, bool AWasRunning) {
  if (AWasRunning)
    --FRunning;
  if (TJobTerminateEvent handler = Handler(FOnTerminate)) {
    FTerminateInfo = AInfo;
    DeliverTerminate(std::move(handler), FTerminateInfo);
  }
  ++FCompleteTasks;
  if (FPendingTasks > 0)
    return FThreadMode && FRunning < FSlots;
  FinalWhenAllEnded();
  return false;
}

void TCustomJobManager::FireAllTerminated() {
  // A handler on a thread of its own finds the batch ended, so it may clear
  // it. On the caller's thread the last run is still on the stack below the
  // handler: there the batch ends after the call, and ClearTasks is refused.
  if (FThreadMode)
    FTerminated = true;
  if (TJobTerminateEvent handler = Handler(FOnTerminate)) {
    FTerminateInfo = TTerminateInfo{-1, true, false, ""};
    DeliverTerminate(std::move(handler), FTerminateInfo);
  }
  FTerminated = true;
}

void TCustomJobManager::DeliverTerminate(TJobTerminateEvent AHandler, const TTerminateInfo &AInfo) {
  if (!FThreadMode) {
    AHandler(this, AInfo);
    return;
  }
  ReapNotifiers(false);
  FNotifiers.push_back(std::make_unique<TTerminateNotifier>(std::move(AHandler), this, AInfo));
  FNotifiers.back()->Start();
}

void TCustomJobManager::ReapNotifiers(bool AAll) {
  std::vector<std::unique_ptr<TTerminateNotifier>> done;
  const int32_t self = static_cast<int32_t>(CurrentThreadID());
  while (true) {
    bool running = false, onNotifier = false;
    {
      std::lock_guard<TCriticalSection> g(FTerminateLock);
      for (auto it = FNotifiers.begin(); it != FNotifiers.end();)
        if ((*it)->Finished()) {
          done.push_back(std::move(*it));
          it = FNotifiers.erase(it);
        } else {
          running = true;
          onNotifier = onNotifier || (*it)->ThreadID() == self;
          ++it;
        }
    }
    // A terminate handler that calls Stop or ClearTasks waits for no other
    // handler: two of them doing so would wait for each other.
    if (!AAll || !running || onNotifier)
      break;
    WaitTurn();
  }
  for (auto &n : done)
    n->WaitFor();
}

void TCustomJobManager::Deliver(const std::function<void()> &AHandler) {
  if (FTriggerEventInMainThread && !IsMainThread())
    RunOnMainThread(AHandler);
  else
    AHandler();
}

void TCustomJobManager::TaskProgress(TCustomFFmpeg *ATask, int32_t AFileIndex, int32_t AFrameNumber, int32_t AFPS,
                                     float AQuality, float ABitRate, int64_t ACurrentSize, int64_t ACurrentDuration,
                                     int64_t ATotalDuration) {
  if (!Handler(FOnProgress))
    return;
  std::lock_guard<TCriticalSection> g(FProgressLock);
  FProgressInfo = TProgressInfo{FFFmpegList.IndexOf(ATask), AFileIndex, AFrameNumber, AFPS, AQuality, ABitRate,
                                ACurrentSize, ACurrentDuration, ATotalDuration};
  // The handler is read where it runs: one cleared while the call waited
  // for the main thread is not called.
  Deliver([this] {
    if (const TJobProgressEvent handler = Handler(FOnProgress))
      handler(this, &FProgressInfo);
  });
}

void TCustomJobManager::TaskPreviewBitmap(TCustomFFmpeg *ATask, TBitmap *ABitmap, int32_t AFrameNumber,
                                          int64_t APTS) {
  if (!Handler(FOnPreviewBitmap))
    return;
  std::lock_guard<TCriticalSection> g(FPreviewLock);
  FPreviewInfo = TPreviewInfo{FFFmpegList.IndexOf(ATask), ABitmap, AFrameNumber, APTS};
  Deliver([this] {
    if (const TJobPreviewBitmapEvent handler = Handler(FOnPreviewBitmap))
      handler(this, FPreviewInfo);
  });
}

void TCustomJobManager::TaskCustomHook(TCustomFFmpeg *ATask, TBitmap *ABitmap, int32_t AFrameNumber, int64_t APTS,
                                       bool &AUpdate, bool &AStopHook) {
  const TJobCustomHookEvent handler = Handler(FOnCustomHook);
  if (!handler)
    return;
  std::lock_guard<TCriticalSection> g(FHookLock);
  FHookInfo = THookInfo{FFFmpegList.IndexOf(ATask), ABitmap, AFrameNumber, APTS, AUpdate, AStopHook};
  // Always on the worker: the picture waits for the handler's changes.
  handler(this, &FHookInfo);
  AUpdate = FHookInfo.Update;
  AStopHook = FHookInfo.StopHook;
}

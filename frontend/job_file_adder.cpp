#include "frontend/job_file_adder.h"

#include "jobs/job_manager.h"
#include "platform/exceptions.h"

#include <string>

TJobFileAdder::TJobFileAdder(TCustomJobManager &AVantro, std::string ALibraryPath)
    : FVantro(AVantro), FLibraryPath(std::move(ALibraryPath)) {}

bool TJobFileAdder::LoadLibraries(std::string &AErrMsg) {
  if (FVantro.AVLibLoaded() || FVantro.LoadAVLib(FLibraryPath))
    return true;
  AErrMsg = FVantro.LastErrMsg();
  return false;
}

TProbedFile TJobFileAdder::ProbeFile(const std::string &AFileName) {
  TProbedFile probed;
  TAVProbe &probe = *FVantro.AVProbe();
  // LoadFile raises only when a library of the probe set is missing, which
  // the library check has ruled out; its text is still the reason to show.
  try {
    probed.Loaded = probe.LoadFile(AFileName);
  } catch (const Exception &e) {
    probed.ErrorMsg = e.Message();
    return probed;
  }
  if (!probed.Loaded) {
    probed.ErrorMsg = probe.LastErrMsg();
    return probed;
  }
  probed.Duration = probe.FileStreamInfo().Duration;
  probed.FileSize = probe.FileSize();
  return probed;
}

int32_t TJobFileAdder::AddTask(const std::string &AFileName, const TInputOptions &AInput, std::string &AErrMsg) {
  TInputOptions input = AInput;
  const int32_t task = FVantro.AddTask(AFileName, &input);
  if (task < 0)
    AErrMsg = FVantro.LastErrMsg();
  return task;
}

std::string TJobFileAdder::TaskInfoText(int32_t ATaskIndex) {
  TAVProbe *probe = FVantro.AVProbes(ATaskIndex, 0);
  return probe ? probe->FileInfoText() : std::string();
}

bool TJobFileAdder::SetOutputFile(int32_t ATaskIndex, const std::string &AFileName, const TOutputOptions &AOutput,
                                  std::string &AErrMsg) {
  TOutputOptions output = AOutput;
  if (FVantro.SetOutputFile(ATaskIndex, AFileName, &output))
    return true;
  AErrMsg = FVantro.LastErrMsg();
  return false;
}

void TJobFileAdder::RemoveTask(int32_t ATaskIndex) {
  // A start whose rebuild failed leaves fewer tasks than rows; every start
  // rebuilds them all, so a row without its task has nothing to remove.
  if (ATaskIndex >= 0 && ATaskIndex < FVantro.TasksCount())
    FVantro.RemoveTask(ATaskIndex);
}

void TJobFileAdder::ClearTasks() { FVantro.ClearTasks(); }

void TJobFileAdder::ReleaseTask(int32_t ATaskIndex) {
  if (ATaskIndex >= 0 && ATaskIndex < FVantro.TasksCount())
    FVantro.ReleaseTask(ATaskIndex);
}

bool TJobFileAdder::AddInputFile(int32_t ATaskIndex, const std::string &AFileName, const TInputOptions &AInput,
                                 std::string &AErrMsg) {
  TInputOptions input = AInput;
  if (!FVantro.AddInputFile(ATaskIndex, AFileName, &input)) {
    AErrMsg = FVantro.LastErrMsg();
    return false;
  }
  // Each input opened leaves its own picture and sound settings pending for
  // the output; a joined output keeps the first input's, and every later
  // input is scaled and resampled to them.
  TFFmpeg *task = FVantro.Task(ATaskIndex);
  TAVProbe *first = FVantro.AVProbes(ATaskIndex, 0);
  if (!task || !first)
    return true;
  try {
    if (first->VideoStreamCount() > 0) {
      const TVideoStreamInfo video = first->FirstVideoStreamInfo();
      if (video.Width > 0 && video.Height > 0)
        task->SetOption("s", std::to_string(video.Width) + "x" + std::to_string(video.Height));
      if (video.FrameRate.num > 0 && video.FrameRate.den > 0)
        task->SetOption("r", std::to_string(video.FrameRate.num) + "/" + std::to_string(video.FrameRate.den));
    }
    if (first->AudioStreamCount() > 0) {
      const TAudioStreamInfo audio = first->FirstAudioStreamInfo();
      if (audio.SampleRate > 0)
        task->SetOption("ar", std::to_string(audio.SampleRate));
      if (audio.Channels > 0)
        task->SetOption("ac", std::to_string(audio.Channels));
    }
  } catch (const Exception &e) {
    AErrMsg = e.Message();
    return false;
  }
  return true;
}

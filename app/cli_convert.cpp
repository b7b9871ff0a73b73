#include "app/cli_convert.h"

#include "catalogue/formats.h"
#include "jobs/job_manager.h"
#include "platform/main_thread.h"
#include "frontend/add_sequence.h"
#include "frontend/file_names.h"
#include "frontend/join_task.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

std::vector<std::string> ExpandInputs(const std::vector<std::string> &AInputs, std::vector<std::string> &AMissing) {
  std::vector<std::string> files;
  for (const std::string &input : AInputs) {
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) {
      const std::vector<std::string> listed = GetFilenames(input, "*.*");
      files.insert(files.end(), listed.begin(), listed.end());
    } else if (std::filesystem::exists(input, ec)) {
      files.push_back(input);
    } else {
      AMissing.push_back(input);
    }
  }
  return files;
}

namespace {

// Wakes the batch's wait when a worker queues a call for the main thread: a
// worker waiting for its progress event to be shown must not wait out a
// whole sleep of the main thread, once per report of every file.
struct TQueueWakeup {
  std::mutex Lock; // guards Pending
  std::condition_variable Queued;
  bool Pending = false;

  TQueueWakeup() {
    SetMainThreadHooks(
        [this] {
          {
            std::lock_guard<std::mutex> g(Lock);
            Pending = true;
          }
          Queued.notify_one();
        },
        nullptr);
  }
  ~TQueueWakeup() { SetMainThreadHooks(nullptr, nullptr); }
  // Until a call is queued or AMs have passed.
  void Wait(int AMs) {
    std::unique_lock<std::mutex> g(Lock);
    Queued.wait_for(g, std::chrono::milliseconds(AMs), [this] { return Pending; });
    Pending = false;
  }
};

// Serves the main thread's calls until AEnded holds, passing a stop asked
// through AStop on to the job manager once; then lets go of its events.
void ServeUntilEnded(TCustomJobManager &AVantro, TQueueWakeup &AWakeup, const std::atomic<int> *AStop,
                     bool &AStopping, const std::function<bool()> &AEnded) {
  while (!AEnded()) {
    if (AStop && *AStop && !AStopping) {
      AStopping = true;
      AVantro.Stop(true);
    }
    if (PumpMainThread() == 0)
      AWakeup.Wait(10);
  }
  AVantro.SetOnProgress(nullptr);
  AVantro.SetOnTerminate(nullptr);
}

} // namespace

std::vector<TBatchFile> ConvertBatch(TCustomJobManager &AVantro, IFileAdder &AAdder, const TBatchRequest &ARequest,
                                     IBatchReport &AReport, const std::atomic<int> *AStop) {
  const TFormatPosition format = *FindFormatByKey(ARequest.FormatKey);
  std::vector<TBatchFile> files(ARequest.Inputs.size());
  for (size_t i = 0; i < files.size(); ++i)
    files[i].Input = ARequest.Inputs[i];
  std::vector<size_t> fileOfTask;
  TCurrentProfile profile;
  ResetProfile(profile);
  AAdder.ClearTasks();

  // The job manager gets a few tasks per running slot, more as tasks end:
  // every task holds its input and output open until it has run, so a
  // folder of any size stays within the open-file limit, and a file's
  // name is chosen when its task is made, after the files before it.
  const size_t handOver = static_cast<size_t>(std::max(4, 3 * ARequest.Jobs));
  // Every output is kept off every input: their identities are taken once.
  const TFileIdentities batchInputs(ARequest.Inputs);
  size_t next = 0;    // the next input to hand over
  size_t waiting = 0; // tasks handed over whose end has not come
  bool stopping = false;
  const auto handMore = [&] {
    while (!stopping && waiting < handOver && next < files.size()) {
      TBatchFile &file = files[next++];
      std::string extOptions = ARequest.ExtOptions;
      if (!ARequest.Cut.Whole()) {
        // The part's end defaults to the file's, which only a probe knows.
        const TProbedFile probed = AAdder.ProbeFile(file.Input);
        std::string cut;
        if (probed.Loaded && !CutOptionsFor(ARequest.Cut, probed.Duration, cut, file.Message)) {
          file.Verdict = fvFailed;
          AReport.Refused(file);
          continue;
        }
        extOptions += cut;
      }
      const TAddedFile added = AddFileSequence(
          AAdder, profile, file.Input,
          [&] {
            ApplyFormatToFile(profile, file.Input, format.CategoryIndex, format.FormatIndex, ARequest.Presets,
                              ARequest.OutputFolder, ARequest.Overwrite);
          },
          [](const std::string &) {}, extOptions, {}, &batchInputs);
      file.Message = added.ErrorMsg;
      if (added.Outcome != aoAdded) {
        // Unlike the window's add, one file that cannot be set up does not
        // end the batch: the others are still converted.
        file.Verdict = added.Outcome == aoRejected ? fvNotConvertible : fvFailed;
        AReport.Refused(file);
        continue;
      }
      file.Output = added.Output.FileName;
      fileOfTask.push_back(static_cast<size_t>(&file - files.data()));
      ++waiting;
      AReport.Queued(added.TaskIndex, file);
    }
  };

  AVantro.SetFeeding(true);
  handMore();
  if (fileOfTask.empty()) {
    AVantro.SetFeeding(false);
    return files;
  }

  // Progress comes on this thread (it pumps the queue below); terminate
  // notifications come on threads of their own and are queued over here.
  size_t ended = 0;
  bool allEnded = false;
  AVantro.SetOnProgress([&](TObject *, PProgressInfo AInfo) { AReport.Progress(AInfo->TaskIndex, *AInfo); });
  AVantro.SetOnTerminate([&](TObject *, const TTerminateInfo &AInfo) {
    QueueOnMainThread([&, AInfo] {
      if (AInfo.TaskIndex < 0) {
        allEnded = true;
        return;
      }
      TBatchFile &file = files[fileOfTask[static_cast<size_t>(AInfo.TaskIndex)]];
      file.Verdict = AInfo.Finished && !AInfo.Exception ? fvConverted : fvFailed;
      file.Message = AInfo.Exception ? AInfo.ExceptionMsg : AInfo.Finished ? std::string() : "stopped";
      ++ended;
      --waiting;
      AReport.Ended(AInfo.TaskIndex, file);
      // A stop's wait delivers this while it walks the tasks: they stay.
      if (stopping)
        return;
      // Its files are closed; what is left of it goes now.
      AVantro.ReleaseTask(AInfo.TaskIndex);
      handMore();
      AVantro.StartAdded();
      if (next >= files.size())
        AVantro.SetFeeding(false);
    });
  });
  TQueueWakeup wakeup;
  AReport.Started(static_cast<int32_t>(files.size()));
  AVantro.Start(ARequest.Jobs);
  if (next >= files.size())
    AVantro.SetFeeding(false);
  // The final notification may overtake the last task's own one.
  ServeUntilEnded(AVantro, wakeup, AStop, stopping, [&] { return allEnded && ended >= fileOfTask.size(); });
  AAdder.ClearTasks();
  // Files a stop left before their turn.
  for (size_t i = next; i < files.size(); ++i)
    files[i].Message = "stopped";
  return files;
}

bool CutOptionsFor(const TCutRange &ACut, int64_t ADuration, std::string &AOptions, std::string &AError) {
  AOptions.clear();
  if (ACut.Whole())
    return true;
  if (CutProblemOf(ACut, ADuration) == cpStartBeyondFile) {
    AError = "the part starts at " + CutTimeText(ACut.Start) + ", after the end of the file (" +
             CutTimeText(ADuration) + ")";
    return false;
  }
  const int64_t start = ACut.Start == kTimeNotSet ? 0 : ACut.Start;
  int64_t end = ACut.End;
  if (ADuration > 0 && (end == kTimeNotSet || end > ADuration))
    end = ADuration;
  const auto seconds = [](int64_t AMicros) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(AMicros) / 1e6);
    return std::string(text);
  };
  if (start > 0)
    AOptions += "ss=" + seconds(start) + "\n";
  if (end != kTimeNotSet)
    AOptions += "t=" + seconds(end - start) + "\n";
  return true;
}

TBatchFile ConvertJoined(TCustomJobManager &AVantro, IFileAdder &AAdder, const TBatchRequest &ARequest,
                         IBatchReport &AReport, const std::atomic<int> *AStop) {
  const TFormatPosition format = *FindFormatByKey(ARequest.FormatKey);
  TBatchFile file;
  file.Input = ARequest.Inputs.empty() ? std::string() : ARequest.Inputs[0];
  AAdder.ClearTasks();
  // Every input must be media: one that is not is named, and nothing is joined.
  for (const std::string &input : ARequest.Inputs) {
    const TProbedFile probed = AAdder.ProbeFile(input);
    if (!probed.Loaded) {
      file.Input = input;
      file.Verdict = fvNotConvertible;
      file.Message = probed.ErrorMsg;
      AReport.Refused(file);
      return file;
    }
  }
  TCurrentProfile profile;
  ResetProfile(profile);
  const TJoinedTask joined = AddJoinTask(
      AAdder, profile, ARequest.Inputs,
      [&] {
        ApplyFormatToFile(profile, profile.Video_AddFileName, format.CategoryIndex, format.FormatIndex,
                          ARequest.Presets, ARequest.OutputFolder, ARequest.Overwrite);
      },
      ARequest.ExtOptions);
  if (!joined.Built) {
    if (!joined.FailedInput.empty())
      file.Input = joined.FailedInput;
    file.Message = joined.ErrorMsg;
    AReport.Refused(file);
    return file;
  }
  file.Output = joined.Output.FileName;
  AReport.Queued(joined.TaskIndex, file);

  bool ended = false, allEnded = false;
  AVantro.SetOnProgress([&](TObject *, PProgressInfo AInfo) { AReport.Progress(AInfo->TaskIndex, *AInfo); });
  AVantro.SetOnTerminate([&](TObject *, const TTerminateInfo &AInfo) {
    QueueOnMainThread([&, AInfo] {
      if (AInfo.TaskIndex < 0) {
        allEnded = true;
        return;
      }
      file.Verdict = AInfo.Finished && !AInfo.Exception ? fvConverted : fvFailed;
      file.Message = AInfo.Exception ? AInfo.ExceptionMsg : AInfo.Finished ? std::string() : "stopped";
      ended = true;
      AReport.Ended(AInfo.TaskIndex, file);
    });
  });
  TQueueWakeup wakeup;
  AReport.Started(1);
  AVantro.Start(1);
  bool stopping = false;
  ServeUntilEnded(AVantro, wakeup, AStop, stopping, [&] { return allEnded && ended; });
  AAdder.ClearTasks();
  return file;
}

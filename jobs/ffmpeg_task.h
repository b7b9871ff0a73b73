// One conversion task: an engine session with a probe per input file and
// the task's own copies of the option records it was built from.
#pragma once

#include "engine/custom_ffmpeg.h"
#include "jobs/option_records.h"
#include "playback/av_probe.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// One file a task was built with: an input (AddTask, AddInputFile) or an
// output (SetOutputFile), with a copy of the record it was given (null when
// it was given none), so the task can be built again from the same calls.
struct TTaskFile {
  bool Output = false;
  std::string FileName;
  std::shared_ptr<const TInputOptions> Input;
  std::shared_ptr<const TOutputOptions> OutputOptions;
  // An input's container format as the job manager's probe found it (empty
  // when it had not read the file): opened again, it is not guessed again.
  std::string ProbedFormat;
};

// A queued task of a job manager with lazy tasks: what remains of a task
// until it starts. Its files in the order they were added, and the empty
// temporary files that keep its output names taken while nothing is open
// (removed with the record unless a built task has taken them over).
struct TQueuedTask {
  TQueuedTask() = default;
  TQueuedTask(const TQueuedTask &) = delete;
  TQueuedTask &operator=(const TQueuedTask &) = delete;
  ~TQueuedTask();

  int32_t MaxFiles = 20;
  std::vector<TTaskFile> Files;
  std::vector<std::string> Placeholders;
  // A stop ended it before it started (guarded by the job manager's FTerminateLock).
  bool Ended = false;
};

class TFFmpeg : public TCustomFFmpeg {
public:
  explicit TFFmpeg(int32_t AMaxFiles);
  // Frees the probes first (they refer to the engine's inputs), then the session.
  ~TFFmpeg() override;

  // The probe attached to input AFileIndex, null when it has none.
  TAVProbe *AVProbe(int32_t AFileIndex) const;
  // Creates the probe of input AFileIndex when missing and attaches it to
  // the engine's opened input.
  void AttachProbe(int32_t AFileIndex);

  // The stored copies (null when none was stored for that index).
  TInputOptions *InputOptions(int32_t AIndex) const;
  TOutputOptions *OutputOptions(int32_t AIndex) const;
  // Stores a copy for AIndex (reusing the slot).
  void StoreInputOptions(int32_t AIndex, const TInputOptions &AOptions);
  void StoreOutputOptions(int32_t AIndex, const TOutputOptions &AOptions);
  // Resets a stored copy to defaults, when one exists.
  void ResetInputOptions(int32_t AIndex);
  void ResetOutputOptions(int32_t AIndex);

  // Codec threads for the task's encoders and decoders (set before the run).
  void SetCodecThreads(int32_t ACount) { Fthread_count = ACount < 1 ? 1 : ACount; }
  int32_t CodecThreads() const { return Fthread_count; }
  // The output time stamp in seconds since 1970 (the option "timestamp").
  void SetRecordingTimestamp(int64_t ASeconds) { Frecording_timestamp = ASeconds; }

  // The files the task was built with, in order (inputs and outputs that
  // opened); NoteFile adds one.
  const std::vector<TTaskFile> &Files() const { return FFiles; }
  void NoteFile(TTaskFile AFile) { FFiles.push_back(std::move(AFile)); }

  // The run has begun to end: its terminate notification is under way or done.
  bool RunEnded() const { return FTerminated; }
  bool Converting() const { return FConverting; }
  // The job manager takes the task's terminate notification once: true for
  // the first call only. Any thread.
  bool TakeTerminate() { return !FTerminateTaken.exchange(true); }
  bool TerminateTaken() const { return FTerminateTaken; }
  // The job manager has asked the engine to run the task (it counts as
  // running until its terminate notification is taken).
  void SetScheduled() { FScheduled = true; }
  bool Scheduled() const { return FScheduled; }

protected:
  void InputsClosing() override;

private:
  std::vector<std::unique_ptr<TAVProbe>> FAVProbes;
  std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
  std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;
  std::vector<TTaskFile> FFiles;
  std::atomic<bool> FTerminateTaken{false};
  std::atomic<bool> FScheduled{false};
};

// The job manager's tasks; owns them. An entry holds a built task, or a
// queued one (names and records only: Get gives null for it), or nothing
// once released. Broadcasts go in list order and skip queued and released
// tasks. The list may grow and release tasks on the caller's thread
// while workers look up their index: each call takes the list's own lock,
// and a broadcast holds it only to fetch the next task.
class TFFmpegList {
public:
  int32_t Add(std::unique_ptr<TFFmpeg> ATask);
  void Clear();
  void Delete(int32_t AIndex);
  void Exchange(int32_t AIndex1, int32_t AIndex2);
  // Null for a released task.
  TFFmpeg *Get(int32_t AIndex) const;
  int32_t IndexOf(const TCustomFFmpeg *ATask) const;
  int32_t Count() const;
  // Frees the task at AIndex; the index stays taken, so later tasks keep theirs.
  void Release(int32_t AIndex);
  // Puts AQueued in place of the built task at AIndex and hands the built
  // one back (for the caller to free outside the list's lock).
  std::unique_ptr<TFFmpeg> Park(int32_t AIndex, std::unique_ptr<TQueuedTask> AQueued);
  // Puts a built task in place of the queued one at AIndex and hands that
  // back.
  std::unique_ptr<TQueuedTask> Install(int32_t AIndex, std::unique_ptr<TFFmpeg> ATask);
  // The queued task at AIndex, null when the entry holds none. It stays
  // where it is until the entry is installed, deleted, released or cleared.
  TQueuedTask *Queued(int32_t AIndex) const;
  // The names of the inputs (or outputs) of the task at AIndex, built or queued.
  std::vector<std::string> FileNames(int32_t AIndex, bool AOutputs) const;

  void Pause();
  void Resume();
  void Stop(bool AWaitFor);
  void SetPostHook(TPostHook AHook, bool AOn);

private:
  // The task at AIndex, or null past the end or for a released one.
  TFFmpeg *At(size_t AIndex) const;
  void Reindex();

  struct TItem {
    std::unique_ptr<TFFmpeg> Task;
    std::unique_ptr<TQueuedTask> Queued;
  };

  mutable std::mutex FLock; // guards FItems and FIndex; never held while a task is called
  std::vector<TItem> FItems;
  std::unordered_map<const TCustomFFmpeg *, int32_t> FIndex; // the index of each task held
};

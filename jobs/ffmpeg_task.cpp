#include "jobs/ffmpeg_task.h"

#include "platform/convert.h"
#include "platform/exceptions.h"

#include <filesystem>

TFFmpeg::TFFmpeg(int32_t AMaxFiles)
    : TCustomFFmpeg(AMaxFiles), FAVProbes(static_cast<size_t>(AMaxFiles)),
      FInputOptions(static_cast<size_t>(AMaxFiles)), FOutputOptions(static_cast<size_t>(AMaxFiles)) {}

TFFmpeg::~TFFmpeg() {
  // A running worker must end before the probes go: it may close the inputs.
  // A worker that has ended may still be leaving its body, past the
  // notification that made the batch end: join it before anything goes.
  Stop(true);
  if (FThreadOwner)
    FThreadOwner->WaitFor();
  if (FTermThreadOwner)
    FTermThreadOwner->WaitFor();
  FAVProbes.clear();
  FInputOptions.clear();
  FOutputOptions.clear();
}

void TFFmpeg::InputsClosing() {
  for (auto &probe : FAVProbes)
    if (probe)
      probe->SetFileHandle(nullptr);
}

TAVProbe *TFFmpeg::AVProbe(int32_t AFileIndex) const {
  if (AFileIndex < 0 || AFileIndex >= static_cast<int32_t>(FAVProbes.size()))
    return nullptr;
  return FAVProbes[static_cast<size_t>(AFileIndex)].get();
}

void TFFmpeg::AttachProbe(int32_t AFileIndex) {
  if (AFileIndex < 0 || AFileIndex >= Fnb_input_files)
    return;
  auto &probe = FAVProbes[static_cast<size_t>(AFileIndex)];
  if (!probe)
    probe = std::make_unique<TAVProbe>();
  probe->SetFileHandle(Finput_files[static_cast<size_t>(AFileIndex)]);
}

TInputOptions *TFFmpeg::InputOptions(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FInputOptions.size()))
    return nullptr;
  return FInputOptions[static_cast<size_t>(AIndex)].get();
}

TOutputOptions *TFFmpeg::OutputOptions(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FOutputOptions.size()))
    return nullptr;
  return FOutputOptions[static_cast<size_t>(AIndex)].get();
}

void TFFmpeg::StoreInputOptions(int32_t AIndex, const TInputOptions &AOptions) {
  auto &slot = FInputOptions.at(static_cast<size_t>(AIndex));
  if (slot)
    *slot = AOptions;
  else
    slot = std::make_unique<TInputOptions>(AOptions);
}

void TFFmpeg::StoreOutputOptions(int32_t AIndex, const TOutputOptions &AOptions) {
  auto &slot = FOutputOptions.at(static_cast<size_t>(AIndex));
  if (slot)
    *slot = AOptions;
  else
    slot = std::make_unique<TOutputOptions>(AOptions);
}

void TFFmpeg::ResetInputOptions(int32_t AIndex) {
  if (TInputOptions *o = InputOptions(AIndex))
    InitInputOptions(*o);
}

void TFFmpeg::ResetOutputOptions(int32_t AIndex) {
  if (TOutputOptions *o = OutputOptions(AIndex))
    InitOutputOptions(*o);
}

TQueuedTask::~TQueuedTask() {
  for (const std::string &path : Placeholders) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

int32_t TFFmpegList::Add(std::unique_ptr<TFFmpeg> ATask) {
  std::lock_guard<std::mutex> g(FLock);
  const int32_t index = static_cast<int32_t>(FItems.size());
  FIndex[ATask.get()] = index;
  FItems.push_back(TItem{std::move(ATask), nullptr});
  return index;
}

void TFFmpegList::Clear() {
  std::vector<TItem> items;
  {
    std::lock_guard<std::mutex> g(FLock);
    items.swap(FItems);
    FIndex.clear();
  }
  // In list order, without the lock: a task's end may look up the list.
  for (auto &item : items) {
    item.Task.reset();
    item.Queued.reset();
  }
}

void TFFmpegList::Delete(int32_t AIndex) {
  TItem item;
  {
    std::lock_guard<std::mutex> g(FLock);
    Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
    item = std::move(FItems[static_cast<size_t>(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    Reindex();
  }
}

void TFFmpegList::Release(int32_t AIndex) {
  TItem item;
  {
    std::lock_guard<std::mutex> g(FLock);
    Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
    item = std::move(FItems[static_cast<size_t>(AIndex)]);
    FIndex.erase(item.Task.get());
  }
}

std::unique_ptr<TFFmpeg> TFFmpegList::Park(int32_t AIndex, std::unique_ptr<TQueuedTask> AQueued) {
  std::lock_guard<std::mutex> g(FLock);
  Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
  TItem &item = FItems[static_cast<size_t>(AIndex)];
  std::unique_ptr<TFFmpeg> task = std::move(item.Task);
  FIndex.erase(task.get());
  item.Queued = std::move(AQueued);
  return task;
}

std::unique_ptr<TQueuedTask> TFFmpegList::Install(int32_t AIndex, std::unique_ptr<TFFmpeg> ATask) {
  std::lock_guard<std::mutex> g(FLock);
  Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
  TItem &item = FItems[static_cast<size_t>(AIndex)];
  FIndex[ATask.get()] = AIndex;
  item.Task = std::move(ATask);
  return std::move(item.Queued);
}

TQueuedTask *TFFmpegList::Queued(int32_t AIndex) const {
  std::lock_guard<std::mutex> g(FLock);
  return AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()) ? FItems[static_cast<size_t>(AIndex)].Queued.get()
                                                                       : nullptr;
}

std::vector<std::string> TFFmpegList::FileNames(int32_t AIndex, bool AOutputs) const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> g(FLock);
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FItems.size()))
    return names;
  const TItem &item = FItems[static_cast<size_t>(AIndex)];
  if (item.Task) {
    // The engine's own names: those of the files it has open.
    const int32_t count = AOutputs ? item.Task->nb_output_files() : item.Task->nb_input_files();
    for (int32_t i = 0; i < count; ++i)
      names.push_back(AOutputs ? item.Task->OutputFileName(i) : item.Task->InputFileName(i));
  } else if (item.Queued) {
    for (const TTaskFile &file : item.Queued->Files)
      if (file.Output == AOutputs)
        names.push_back(file.FileName);
  }
  return names;
}

void TFFmpegList::Exchange(int32_t AIndex1, int32_t AIndex2) {
  std::lock_guard<std::mutex> g(FLock);
  const int32_t count = static_cast<int32_t>(FItems.size());
  Assert(AIndex1 >= 0 && AIndex1 < count && AIndex2 >= 0 && AIndex2 < count,
         Format("List index out of bounds (%d)", AIndex1 < 0 || AIndex1 >= count ? AIndex1 : AIndex2));
  std::swap(FItems[static_cast<size_t>(AIndex1)], FItems[static_cast<size_t>(AIndex2)]);
  Reindex();
}

void TFFmpegList::Reindex() {
  FIndex.clear();
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Task)
      FIndex[FItems[i].Task.get()] = static_cast<int32_t>(i);
}

TFFmpeg *TFFmpegList::Get(int32_t AIndex) const {
  std::lock_guard<std::mutex> g(FLock);
  Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
  return FItems[static_cast<size_t>(AIndex)].Task.get();
}

TFFmpeg *TFFmpegList::At(size_t AIndex) const {
  std::lock_guard<std::mutex> g(FLock);
  return AIndex < FItems.size() ? FItems[AIndex].Task.get() : nullptr;
}

int32_t TFFmpegList::IndexOf(const TCustomFFmpeg *ATask) const {
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FIndex.find(ATask);
  return it == FIndex.end() ? -1 : it->second;
}

int32_t TFFmpegList::Count() const {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int32_t>(FItems.size());
}

void TFFmpegList::Pause() {
  for (size_t i = 0; i < static_cast<size_t>(Count()); ++i)
    if (TFFmpeg *task = At(i))
      task->Pause();
}

void TFFmpegList::Resume() {
  for (size_t i = 0; i < static_cast<size_t>(Count()); ++i)
    if (TFFmpeg *task = At(i))
      task->Resume();
}

void TFFmpegList::Stop(bool AWaitFor) {
  for (size_t i = 0; i < static_cast<size_t>(Count()); ++i)
    if (TFFmpeg *task = At(i))
      task->StopOrTerminate(AWaitFor);
}

void TFFmpegList::SetPostHook(TPostHook AHook, bool AOn) {
  for (size_t i = 0; i < static_cast<size_t>(Count()); ++i)
    if (TFFmpeg *task = At(i)) {
      const TPostHooks hooks = task->PostHooks();
      task->SetPostHooks(AOn ? hooks | PostHookBit(AHook) : hooks & ~PostHookBit(AHook));
    }
}

#include "jobs/ffmpeg_task.h"

#include "platform/convert.h"
#include "platform/exceptions.h"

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

int32_t TFFmpegList::Add(std::unique_ptr<TFFmpeg> ATask) {
  std::lock_guard<std::mutex> g(FLock);
  const int32_t index = static_cast<int32_t>(FItems.size());
  FIndex[ATask.get()] = index;
  FItems.push_back(std::move(ATask));
  return index;
}

void TFFmpegList::Clear() {
  std::vector<std::unique_ptr<TFFmpeg>> items;
  {
    std::lock_guard<std::mutex> g(FLock);
    items.swap(FItems);
    FIndex.clear();
  }
  // In list order, without the lock: a task's end may look up the list.
  for (auto &task : items)
    task.reset();
}

void TFFmpegList::Delete(int32_t AIndex) {
  std::unique_ptr<TFFmpeg> task;
  {
    std::lock_guard<std::mutex> g(FLock);
    Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
    task = std::move(FItems[static_cast<size_t>(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    Reindex();
  }
}

void TFFmpegList::Release(int32_t AIndex) {
  std::unique_ptr<TFFmpeg> task;
  {
    std::lock_guard<std::mutex> g(FLock);
    Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
    task = std::move(FItems[static_cast<size_t>(AIndex)]);
    FIndex.erase(task.get());
  }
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
    if (FItems[i])
      FIndex[FItems[i].get()] = static_cast<int32_t>(i);
}

TFFmpeg *TFFmpegList::Get(int32_t AIndex) const {
  std::lock_guard<std::mutex> g(FLock);
  Assert(AIndex >= 0 && AIndex < static_cast<int32_t>(FItems.size()), Format("List index out of bounds (%d)", AIndex));
  return FItems[static_cast<size_t>(AIndex)].get();
}

TFFmpeg *TFFmpegList::At(size_t AIndex) const {
  std::lock_guard<std::mutex> g(FLock);
  return AIndex < FItems.size() ? FItems[AIndex].get() : nullptr;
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

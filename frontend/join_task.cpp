#include "frontend/join_task.h"

#include "frontend/file_names.h"
#include "frontend/output_record.h"

TJoinedTask AddJoinTask(IFileAdder &AAdder, TCurrentProfile &AProfile, const std::vector<std::string> &AInputs,
                        const std::function<void()> &AApplyProfile, const std::string &AOutputExtOptions,
                        bool AKeepTags) {
  TJoinedTask joined;
  if (AInputs.size() < 2) {
    joined.ErrorMsg = "a join needs at least two files";
    return joined;
  }
  const auto fail = [&](const std::string &AInput) {
    joined.FailedInput = AInput;
    if (joined.TaskIndex >= 0)
      AAdder.RemoveTask(joined.TaskIndex);
    joined.TaskIndex = -1;
    return joined;
  };

  TInputOptions input;
  InitInputOptions(input);
  input.FileName = AInputs[0];
  joined.TaskIndex = AAdder.AddTask(AInputs[0], input, joined.ErrorMsg);
  if (joined.TaskIndex < 0)
    return fail(AInputs[0]);
  for (size_t i = 1; i < AInputs.size(); ++i) {
    InitInputOptions(input);
    input.FileName = AInputs[i];
    if (!AAdder.AddInputFile(joined.TaskIndex, AInputs[i], input, joined.ErrorMsg))
      return fail(AInputs[i]);
  }

  AProfile.Video_AddFileName = AInputs[0];
  AApplyProfile();
  // Named after the first input, never over any of them.
  AProfile.Video_OutPutFileName = OutputClearOfInputs(AProfile.Video_OutPutFileName, AInputs);
  InitOutputOptions(joined.Output);
  FillOutputOptions(joined.Output, AProfile);
  joined.Output.ExtOptions = AOutputExtOptions;
  joined.Output.Join = true;
  joined.Output.KeepTags = AKeepTags;
  joined.Output.FileName = AProfile.Video_OutPutFileName;
  if (!AAdder.SetOutputFile(joined.TaskIndex, joined.Output.FileName, joined.Output, joined.ErrorMsg))
    return fail("");
  joined.Built = true;
  return joined;
}

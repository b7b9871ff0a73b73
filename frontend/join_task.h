// Several files into one output ("合并为一个文件", zelvora-cli --join): one
// task whose inputs are the files in the order given and whose output is
// named after the first, with the chosen format.
#pragma once

#include "catalogue/profiles.h"
#include "frontend/file_adder.h"
#include "jobs/option_records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TJoinedTask {
  bool Built = false;
  int32_t TaskIndex = -1;
  TOutputOptions Output; // the record the output was set with (FileName: the output)
  std::string FailedInput; // the input whose task or input failed; empty when the output failed
  std::string ErrorMsg;    // the job manager's reason
};

// Builds the task with AAdder. AApplyProfile applies the chosen format and
// preset values to AProfile for AProfile.Video_AddFileName, which is set to
// the first input first (as the add sequence does); the output name it
// gives is moved off every input (OutputClearOfInputs). AOutputExtOptions
// becomes the record's ExtOptions, AKeepTags its KeepTags. On failure the
// task is removed again.
// Needs at least two inputs (one input is no join: "a join needs at least
// two files").
TJoinedTask AddJoinTask(IFileAdder &AAdder, TCurrentProfile &AProfile, const std::vector<std::string> &AInputs,
                        const std::function<void()> &AApplyProfile, const std::string &AOutputExtOptions = "",
                        bool AKeepTags = true);

#include "frontend/subtitle_choice.h"

#include "frontend/file_names.h"
#include "jobs/option_records.h"
#include "platform/exceptions.h"
#include "playback/av_probe.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char *OptionName = "burn_subtitles";

std::string Lower(std::string AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return AText;
}

} // namespace

std::vector<TSubtitleChoice> SubtitleChoicesOf(const std::string &AInput, const std::vector<std::string> &ALanguages) {
  std::vector<TSubtitleChoice> choices = {{"无字幕", ""}};
  for (size_t i = 0; i < ALanguages.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    choices.push_back({"字幕 " + number + (ALanguages[i].empty() ? "" : " (" + ALanguages[i] + ")"), number});
  }
  for (const std::string &file : SideSubtitleFiles(AInput))
    choices.push_back({std::filesystem::path(file).filename().string(), file});
  return choices;
}

std::vector<std::string> SideSubtitleFiles(const std::string &AInput) {
  namespace fs = std::filesystem;
  const fs::path input(AInput);
  std::vector<std::string> found;
  std::error_code ec;
  fs::directory_iterator it(input.parent_path().empty() ? fs::path(".") : input.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path &p = it->path();
    const std::string ext = Lower(p.extension().string());
    // A line break cannot travel in the option text.
    if ((ext == ".srt" || ext == ".ass" || ext == ".ssa") && p.stem() == input.stem() &&
        p.string().find_first_of("\r\n") == std::string::npos && it->is_regular_file(ec))
      found.push_back(p.string());
  }
  std::sort(found.begin(), found.end(), NaturalLess);
  return found;
}

std::vector<std::string> SubtitleLanguagesOf(const std::string &AInput) {
  std::vector<std::string> languages;
  try {
    TAVProbe probe;
    if (!probe.LoadFile(AInput))
      return languages;
    for (int32_t i = 0; i < probe.StreamCount(); ++i)
      if (probe.IsSubtitleStream(i))
        languages.push_back(probe.SubtitleStreamInfo(i).Language);
  } catch (const Exception &) {
    languages.clear(); // the probe's libraries are missing: nothing to offer
  }
  return languages;
}

std::string WithBurnChoice(const std::string &AExtOptions, const std::string &AValue) {
  std::string text;
  for (const auto &[name, value] : ParseExtOptions(AExtOptions))
    if (Lower(name) != OptionName)
      text += name + "=" + value + "\n";
  if (!AValue.empty())
    text += std::string(OptionName) + "=" + AValue + "\n";
  return text;
}

std::string BurnChoiceOf(const std::string &AExtOptions) {
  std::string choice;
  for (const auto &[name, value] : ParseExtOptions(AExtOptions))
    if (Lower(name) == OptionName)
      choice = value;
  return choice;
}

// The subtitles a row can have burned into its picture: none, one of the
// input's subtitle streams, or a subtitle file of the input's own name
// beside it. The choice travels in the row's output ExtOptions as the
// engine option "burn_subtitles" (a stream number from 1, or a file).
#pragma once

#include <string>
#include <vector>

struct TSubtitleChoice {
  std::string Text;  // as the drop-down shows it: "无字幕", "字幕 1 (chi)", "电影.srt"
  std::string Value; // "burn_subtitles": "" for none, "1", "2", …, or the file's path
};

// "无字幕", then one entry per subtitle stream of the input (ALanguages: the
// streams' languages in order, "" when a stream names none), then the side
// files (SideSubtitleFiles).
std::vector<TSubtitleChoice> SubtitleChoicesOf(const std::string &AInput, const std::vector<std::string> &ALanguages);

// The .srt, .ass and .ssa files (any case) beside AInput whose name without
// extension is the input's, in natural name order.
std::vector<std::string> SideSubtitleFiles(const std::string &AInput);

// The languages of AInput's subtitle streams, in order, read with a media
// probe; empty when the file cannot be read. The conversion libraries must
// be loaded.
std::vector<std::string> SubtitleLanguagesOf(const std::string &AInput);

// AExtOptions with its "burn_subtitles" line replaced by one for AValue
// (none for an empty value); other lines are kept as they are.
std::string WithBurnChoice(const std::string &AExtOptions, const std::string &AValue);
// The value of AExtOptions' "burn_subtitles" line; "" without one.
std::string BurnChoiceOf(const std::string &AExtOptions);

// Sound without a container (telephone prompts in raw GSM or G.722, ADTS
// AAC, elementary MP3 and AC-3, µ-law and A-law) into every format of the
// first audio category: every output is as long as its source.
#include "app/cli_convert.h"
#include "tests/app/media_facts.h"
#include "catalogue/formats.h"
#include "catalogue/profiles.h"
#include "frontend/job_file_adder.h"
#include "jobs/job_manager.h"
#include "media/ffmpeg_loader.h"
#include "playback/av_probe.h"
#include "tests/support/real_media.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct TRawSource {
  const char *Name;   // the extension names the container
  const char *Format; // muxer, when the extension does not say
  const char *Codec;
  int SampleRate;
  int Channels;
  bool RateInFile = true; // raw µ-law and A-law carry none: telephone rate
};

// Each as its recorders write it: telephone rates and mono for the speech
// codecs, music rates for the others.
constexpr TRawSource RawSources[] = {
    {"raw.gsm", "gsm", "libgsm", 8000, 1},
    {"raw.g722", "g722", "g722", 16000, 1},
    {"g726.wav", "", "g726", 8000, 1},
    {"raw.amr", "amr", "libopencore_amrnb", 8000, 1},
    {"adts.aac", "adts", "aac", 44100, 2},
    {"raw.mp3", "mp3", "libmp3lame", 44100, 2},
    {"raw.ul", "mulaw", "pcm_mulaw", 8000, 1, false},
    {"raw.al", "alaw", "pcm_alaw", 8000, 1, false},
    {"raw.ac3", "ac3", "ac3", 48000, 6},
};

double DecodedSeconds(const std::string &APath) {
  const TDecodedFacts facts = DecodeFacts(APath);
  const TStreamFacts *audio = facts.First("audio");
  if (!audio || audio->SampleRate <= 0)
    return -1;
  return static_cast<double>(audio->Frames) / audio->SampleRate;
}

TEST(RawAudio, EveryRawSourceKeepsItsLengthInEveryCommonAudioFormat) {
  FFLoader().SetLibraryPath(DefaultLibraryPath());
  ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
  const fs::path root = fs::temp_directory_path() / ("zv-raw-audio-" + std::to_string(::getpid()));
  fs::remove_all(root);

  TJobManager vantro;
  TJobFileAdder adder(vantro, DefaultLibraryPath());
  std::string error;
  ASSERT_TRUE(adder.LoadLibraries(error)) << error;
  TQuietReport quiet;
  for (const TRawSource &raw : RawSources) {
    TMediaSpec media{raw.Name,
                     {{"audio",
                       "sine=frequency=440:sample_rate=" + std::to_string(raw.SampleRate) + ":duration=3",
                       raw.Codec,
                       {},
                       0,
                       raw.Channels}},
                     raw.Format};
    const std::string source = MakeMedia(media);
    if (raw.RateInFile) {
      ASSERT_NEAR(DecodedSeconds(source), 3.0, 0.1) << raw.Name;
    }
    // The length the list shows (AMR's is estimated from its bit rate).
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(source)) << probe.LastErrMsg();
    EXPECT_NEAR(static_cast<double>(probe.FileStreamInfo().Duration) / 1e6, 3.0, 0.15) << raw.Name;
    for (const TFormat &format : FormatsOf(0)) {
      const int32_t key = FormatKey(format.CategoryCode, format.FormatIndex);
      SCOPED_TRACE(std::string(raw.Name) + " into " + std::to_string(key) + " " + format.Title);
      TBatchRequest request;
      request.FormatKey = key;
      request.Presets = PresetListsOf(key).ShownTexts();
      request.OutputFolder = (root / raw.Name / std::to_string(key)).string();
      fs::create_directories(request.OutputFolder);
      request.Inputs = {source};
      const std::vector<TBatchFile> files = ConvertBatch(vantro, adder, request, quiet);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].Verdict, fvConverted) << files[0].Message;
      EXPECT_NEAR(DecodedSeconds(files[0].Output), 3.0, 0.1) << files[0].Output;
    }
  }
  if (!::testing::Test::HasFailure())
    fs::remove_all(root);
}

} // namespace

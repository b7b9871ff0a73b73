// Subtitles burned into the picture: each conversion is compared picture by
// picture with the same conversion without them. The cue must change the
// bottom of the picture while it is shown, and nothing before or after it,
// nor the top of the picture at any time.
#include "tests/engine/conversion_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/real_media.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

constexpr const char *Picture = "testsrc2=size=320x240:rate=25:duration=3";

// 320x240 at 25 pictures a second for 3 s; the cue (if any) from 1 s to 2 s.
std::string Film(const std::string &AName, const std::string &ACodec, const std::string &ACue) {
  std::vector<TTrackSpec> tracks = {{"video", Picture, "mpeg4", {{"b", "2M"}}}};
  if (!ACodec.empty())
    // A bitmap's frame is the picture's.
    tracks.push_back({"subtitle", "1.0,2.0," + ACue, ACodec,
                      ACodec == "dvdsub" ? TOptionList{{"video_size", "320x240"}} : TOptionList{}, 0, 2, {}, "chi"});
  return MakeMedia({AName, tracks});
}
std::string PlainFilm() { return Film("subtitle_burn_plain.mkv", "", ""); }
std::string FilmWithText() { return Film("subtitle_burn_text.mkv", "subrip", "你好，世界"); }
// A white box over the bottom of the picture, as a DVD's subtitle picture.
std::string FilmWithBitmaps() { return Film("subtitle_burn_dvdsub.mkv", "dvdsub", "80:190:160:32"); }

// The largest mean difference of one row between rows AFrom and ATo.
double RowDifference(const TBitmap &A, const TBitmap &B, int AFrom, int ATo) {
  double most = 0;
  for (int y = AFrom; y < ATo; ++y) {
    const uint8_t *a = A.ScanLine(y), *b = B.ScanLine(y);
    double sum = 0;
    for (int x = 0; x < A.Width() * 3; ++x)
      sum += std::abs(static_cast<int>(a[x]) - static_cast<int>(b[x]));
    most = std::max(most, sum / (A.Width() * 3));
  }
  return most;
}

struct TBurnCase {
  const char *Name;
  std::string (*Input)();
  std::string Burn;     // "1", or "srt" for the test's own SubRip file
  TSteps Options;       // for both conversions
  const char *Output;   // its extension says the container
  double CueFrom, CueTo; // seconds of the output
};

void PrintTo(const TBurnCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class Burn : public ConversionTest, public ::testing::WithParamInterface<TBurnCase> {
protected:
  std::string Convert(const std::string &AName, const std::string &ABurn) {
    const TBurnCase &c = GetParam();
    const std::string output = Out(AName + c.Output);
    TSteps steps = {{"<in>", c.Input()}, {"vcodec", "mpeg4"}, {"qscale", "2"}, {"an", "1"}};
    steps.insert(steps.end(), c.Options.begin(), c.Options.end());
    if (!ABurn.empty())
      steps.push_back({"burn_subtitles", ABurn});
    steps.push_back({"<out>", output});
    Setup(steps);
    Run();
    EXPECT_TRUE(Engine->Finished()) << Engine->FatalMessage();
    Engine->ResetSession();
    return output;
  }
};

TEST_P(Burn, CueChangesTheBottomOnlyWhileShown) {
  const TBurnCase &c = GetParam();
  std::string burn = c.Burn;
  if (burn == "srt") {
    // Beside the picture, named after it: what the window offers.
    burn = Out("字幕.srt");
    std::ofstream(burn) << "1\n00:00:01,000 --> 00:00:02,000\n你好，世界\n\n";
  }
  const std::vector<TBitmap> plain = DecodePictures(Convert("plain", ""));
  const std::string burned = Convert("burned", burn);
  const std::vector<TBitmap> pictures = DecodePictures(burned);
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(pictures.size(), plain.size());
  const int h = plain[0].Height();
  int shown = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    const double t = static_cast<double>(i) / 25.0;
    const double bottom = RowDifference(plain[i], pictures[i], h * 7 / 10, h);
    EXPECT_LT(RowDifference(plain[i], pictures[i], 0, h / 2), 3.0) << "top of picture " << i;
    if (t > c.CueFrom + 0.1 && t < c.CueTo - 0.1) {
      EXPECT_GT(bottom, 8.0) << "picture " << i << " at " << t << " s shows no cue";
      ++shown;
    } else if (t < c.CueFrom - 0.1 || t > c.CueTo + 0.1) {
      EXPECT_LT(bottom, 3.0) << "picture " << i << " at " << t << " s changed outside the cue";
    }
  }
  EXPECT_GT(shown, 15);
  // The burned stream is not kept beside the picture as well.
  for (const TStreamFacts &s : DecodeFacts(burned).Streams)
    EXPECT_NE(s.Type, "subtitle");
}

INSTANTIATE_TEST_SUITE_P(
    Subtitles, Burn,
    // Scaled: both through the filter graph ("vf" null), whose scaler
    // differs a little from the one used without a graph. A DVD's pictures
    // cannot become text in the plain conversion's subtitle stream ("sn").
    ::testing::Values(TBurnCase{"SubRipFileIntoMP4", PlainFilm, "srt", {}, ".mp4", 1.0, 2.0},
                      TBurnCase{"TextStreamIntoMatroska", FilmWithText, "1", {}, ".mkv", 1.0, 2.0},
                      TBurnCase{"DVDBitmapStream", FilmWithBitmaps, "1", {{"sn", "1"}}, ".mkv", 1.0, 2.0},
                      TBurnCase{"ScaledAndCropped", FilmWithText, "1",
                                {{"croptop", "20"}, {"s", "640x480"}, {"vf", "null"}}, ".mp4", 1.0, 2.0},
                      TBurnCase{"BitmapScaled", FilmWithBitmaps, "1", {{"s", "480x360"}, {"vf", "null"}, {"sn", "1"}},
                                ".mp4", 1.0, 2.0},
                      TBurnCase{"CutStartMovesTheCue", FilmWithText, "1", {{"ss", "0.6"}}, ".mp4", 0.4, 1.4},
                      TBurnCase{"CutStartWithFile", PlainFilm, "srt", {{"ss", "0.6"}}, ".mp4", 0.4, 1.4}),
    [](const ::testing::TestParamInfo<TBurnCase> &AInfo) { return std::string(AInfo.param.Name); });

struct TRefusal {
  const char *Name;
  std::string (*Input)();
  std::string Burn; // "<missing>", "<tone>" for those files
  std::string Message; // "%s": the file named
};

void PrintTo(const TRefusal &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class BurnRefused : public ConversionTest, public ::testing::WithParamInterface<TRefusal> {};

// A subtitle source that is not there is told when the output is created,
// and the output is not made.
TEST_P(BurnRefused, OutputIsNotCreated) {
  const TRefusal &c = GetParam();
  const std::string input = c.Input();
  std::string burn = c.Burn, named = input;
  if (burn == "<missing>")
    named = burn = Out("不存在.srt");
  else if (burn == "<tone>")
    named = burn = ToneWav();
  ASSERT_TRUE(Engine->OpenInputFile(input)) << Engine->LastErrMsg();
  Engine->SetOption("burn_subtitles", burn);
  EXPECT_LT(Engine->OpenOutputFile(Out("refused.mp4"), false), 0);
  std::string expected = c.Message;
  expected.replace(expected.find("%s"), 2, named);
  EXPECT_EQ(Engine->LastErrMsg(), expected);
  EXPECT_EQ(Engine->nb_output_files(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Subtitles, BurnRefused,
    ::testing::Values(
        TRefusal{"MissingFile", PlainFilm, "<missing>",
                 "Cannot read the subtitle file %s: No such file or directory"},
        TRefusal{"FileWithoutSubtitles", PlainFilm, "<tone>", "%s holds no subtitles"},
        TRefusal{"StreamBeyondTheLast", FilmWithText, "2", "%s has no subtitle stream 2 (it has 1)"},
        TRefusal{"InputWithoutSubtitles", PlainFilm, "1", "%s holds no subtitles"}),
    [](const ::testing::TestParamInfo<TRefusal> &AInfo) { return std::string(AInfo.param.Name); });

} // namespace

// The window layer's plain pieces, without Qt: a row's output record as a
// start rebuilds it, the progress texts, the batch's progress and time left,
// and the expected size of a batch.
#include "frontend/batch_progress.h"
#include "frontend/failure_reason.h"
#include "frontend/file_names.h"
#include "frontend/output_record.h"
#include "frontend/row_texts.h"

#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using TColumns = std::array<std::string, 14>;

// An MP3 row as the add operation writes it.
const TColumns Mp3Row = {"", "libmp3lame", "2", "", ".mp3", "", "-1", "", "128000", "44100", "", "True", "", ""};

TEST(RefreshOutputOptions, ColumnsOverrideWhatTheyGiveAndLeaveTheRest) {
  TOutputOptions stored;
  InitOutputOptions(stored);
  stored.FileFormat = "mp3";
  stored.AudioVolume = 256;
  stored.VideoTag = "XVID";
  stored.FrameSize = "640*480";

  TOutputOptions r = stored;
  RefreshOutputOptions(r, Mp3Row);
  EXPECT_EQ(r.AudioCodec, "libmp3lame");
  EXPECT_EQ(r.AudioChannels, 2);
  EXPECT_EQ(r.FileExt, ".mp3");
  EXPECT_EQ(r.AudioBitrate, 128000);
  EXPECT_EQ(r.AudioSampleRate, 44100);
  EXPECT_EQ(r.VideoBitrate, -1);
  EXPECT_TRUE(r.DisableVideo);
  EXPECT_EQ(r.TargetType, ttIgnore);
  EXPECT_EQ(r.NormType, ntAuto);
  // Empty columns leave the stored values; an empty tag clears the stored one.
  EXPECT_EQ(r.FrameSize, "640*480");
  EXPECT_EQ(r.VideoTag, "");
  EXPECT_EQ(r.FileFormat, "mp3");
  EXPECT_EQ(r.AudioVolume, 256);

  const struct {
    int Column;
    const char *Text;
    void (*Check)(const TOutputOptions &);
  } cases[] = {
      {0, "libx264", [](const TOutputOptions &o) { EXPECT_EQ(o.VideoPreset, "libx264-default"); }},
      {0, "mpeg4", [](const TOutputOptions &o) { EXPECT_EQ(o.VideoPreset, ""); }},
      {1, "AUTO", [](const TOutputOptions &o) { EXPECT_EQ(o.AudioCodec, "aac"); }},
      {8, "-1000", [](const TOutputOptions &o) { EXPECT_EQ(o.AudioBitrate, 96000); }},
      {8, "-2000", [](const TOutputOptions &o) { EXPECT_EQ(o.AudioBitrate, 96000); }},
      {9, "AUTO", [](const TOutputOptions &o) { EXPECT_EQ(o.AudioSampleRate, 22050); }},
      {12, "dvd", [](const TOutputOptions &o) { EXPECT_EQ(o.TargetType, ttDVD); }},
      {12, "film", [](const TOutputOptions &o) { EXPECT_EQ(o.TargetType, ttIgnore); }},
      {13, "NTSC", [](const TOutputOptions &o) { EXPECT_EQ(o.NormType, ntNTSC); }},
      {11, "False", [](const TOutputOptions &o) { EXPECT_FALSE(o.DisableVideo); }},
  };
  for (const auto &c : cases) {
    TOutputOptions o = stored;
    o.AudioCodec = "aac";
    o.AudioBitrate = 96000;
    o.AudioSampleRate = 22050;
    o.VideoPreset = "kept";
    TColumns columns = Mp3Row;
    columns[static_cast<size_t>(c.Column)] = c.Text;
    RefreshOutputOptions(o, columns);
    SCOPED_TRACE(std::to_string(c.Column) + " " + c.Text);
    c.Check(o);
  }

  // x264 takes no FourCC: a tag column is dropped for it.
  TColumns x264 = Mp3Row;
  x264[0] = "libx264";
  x264[3] = "XVID";
  TOutputOptions o = stored;
  RefreshOutputOptions(o, x264);
  EXPECT_EQ(o.VideoTag, "");
  x264[0] = "mpeg4";
  RefreshOutputOptions(o, x264);
  EXPECT_EQ(o.VideoTag, "XVID");

  // An empty aspect column leaves the stored aspect, except on a disc, whose
  // default shape is the source's: there it takes the aspect back.
  TColumns aspect = Mp3Row;
  aspect[10] = "16:9";
  RefreshOutputOptions(o, aspect);
  EXPECT_EQ(o.FrameAspectRatio, "16:9");
  aspect[10] = "";
  RefreshOutputOptions(o, aspect);
  EXPECT_EQ(o.FrameAspectRatio, "16:9");
  aspect[12] = "dvd";
  RefreshOutputOptions(o, aspect);
  EXPECT_EQ(o.FrameAspectRatio, "");

  TColumns broken = Mp3Row;
  broken[6] = "fast";
  EXPECT_THROW(RefreshOutputOptions(o, broken), EConvertError);
}

TEST(ProgressTexts, PercentFpsTimeAndSize) {
  TProgressInfo info;
  info.CurrentDuration = 61'500'000;
  info.TotalDuration = 123'000'000;
  info.CurrentSize = 5 * 1024 * 1024;
  info.FPS = 0;
  TProgressTexts t = ProgressTextsOf(info);
  EXPECT_EQ(t.Percent, "50%");
  EXPECT_EQ(t.Fps, ""); // the column keeps its text
  EXPECT_EQ(t.Time, "00:01:01");
  EXPECT_EQ(t.Size, "5MB");
  info.FPS = 37;
  info.TotalDuration = -1;
  t = ProgressTextsOf(info);
  EXPECT_EQ(t.Percent, "N/A");
  EXPECT_EQ(t.Fps, "37");
  // A header's length can be wrong either way: the share stays within 0-100.
  const struct {
    int64_t Current, Total;
    const char *Percent;
  } shares[] = {
      {61'500'000, 60'000'000, "100%"},              // a little longer than stated
      {1'000'000'000'000, 2'888'000, "100%"},        // a damaged stamp 10^6 s on
      {INT64_MAX, 1, "100%"},                        // no overflow on the way
      {-5'000'000, 60'000'000, "0%"},                // stamps before the start
      {59'999'999, 60'000'000, "99%"},               // 100 only when there
  };
  for (const auto &c : shares) {
    info.CurrentDuration = c.Current;
    info.TotalDuration = c.Total;
    EXPECT_EQ(ProgressTextsOf(info).Percent, c.Percent) << c.Current << " of " << c.Total;
  }
}

TEST(BatchProgress, SharesByDurationAndTimeLeftWithoutPauses) {
  TBatchProgress b;
  b.Start({10'000'000, 30'000'000}, 1000);
  EXPECT_EQ(b.Fraction(), 0);
  EXPECT_EQ(b.SecondsLeft(1500), -1);
  b.Progress(0, 5'000'000, 10'000'000);
  EXPECT_DOUBLE_EQ(b.Fraction(), 5.0 / 40);
  // Ten working seconds for an eighth: seventy more.
  EXPECT_EQ(b.SecondsLeft(11000), 70);
  // Twenty paused seconds change nothing, while paused and after.
  b.Pause(11000);
  EXPECT_TRUE(b.Paused());
  EXPECT_EQ(b.SecondsLeft(31000), 70);
  b.Resume(31000);
  EXPECT_EQ(b.WorkingMs(31000), 10000);
  EXPECT_EQ(b.SecondsLeft(31000), 70);
  b.Ended(0, true, false);
  b.Progress(1, 15'000'000, -1); // an unknown total keeps the expected one
  EXPECT_DOUBLE_EQ(b.Fraction(), 25.0 / 40);
  b.Ended(1, false, true);
  EXPECT_EQ(b.EndedCount(), 2);
  EXPECT_EQ(b.Converted(), 1);
  EXPECT_EQ(b.Failed(), 1);
  EXPECT_EQ(b.SecondsLeft(40000), 0);

  // Unknown durations weigh as much as the known ones on average.
  TBatchProgress u;
  u.Start({0, 20'000'000}, 0);
  u.Ended(0, true, false);
  EXPECT_DOUBLE_EQ(u.Fraction(), 0.5);
}

TEST(BatchProgress, ExpectedSizeFromRatesAndDuration) {
  EXPECT_EQ(SecondsOfDateText("01:02:03"), 3723);
  EXPECT_EQ(SecondsOfDateText("N/A"), 0);
  EXPECT_EQ(SecondsOfDateText("天 01:02:03"), 0);
  EXPECT_EQ(SecondsOfDateText("x天 01:02:03"), 0);
  // The list's cut and size estimate read the texts back, days included.
  for (const int64_t sec : {int64_t{0}, int64_t{86399}, int64_t{86400}, int64_t{90061}, int64_t{12 * 86400 + 7}})
    EXPECT_EQ(SecondsOfDateText(SecToDate(sec)), sec) << SecToDate(sec);
  // Ten seconds of MP3 at 128 kbit/s; the video rate of an audio row does not count.
  TColumns row = Mp3Row;
  row[6] = "816000";
  EXPECT_EQ(ExpectedOutputBytes(10'000'000, row), 160000);
  row[11] = "False";
  EXPECT_EQ(ExpectedOutputBytes(10'000'000, row), 1180000);
  row[6] = "-1000"; // a target decides: unknown, nothing counted
  EXPECT_EQ(ExpectedOutputBytes(10'000'000, row), 160000);
  EXPECT_EQ(ExpectedOutputBytes(0, row), 0); // a duration the list shows as "N/A"
}

// x264 takes the preset of the row's format: an iPod's Baseline stays
// Baseline when a start rebuilds the record, whatever the record held.
TEST(RefreshOutputOptions, X264PresetFollowsTheRowsFormat) {
  const TColumns ipod = {"libx264", "libfaac", "2", "", ".mp4", "320*240", "512000", "25", "128000", "48000",
                         "", "False", "", ""};
  const struct {
    int32_t Key;
    const char *Preset;
  } cases[] = {{400, "libx264-ipod320"}, {405, "libx264-ipod640"}, {503, "libx264-main"},
               {302, "libx264-default"}, {0, "libx264-default"}};
  for (const auto &c : cases) {
    TOutputOptions r;
    InitOutputOptions(r);
    r.VideoPreset = "libx264-default";
    RefreshOutputOptions(r, ipod, c.Key);
    EXPECT_EQ(r.VideoPreset, c.Preset) << c.Key;
    TCurrentProfile p;
    p.Video_VideoCodec = "libx264";
    p.All_Trant_Number = c.Key;
    TOutputOptions added;
    InitOutputOptions(added);
    FillOutputOptions(added, p);
    EXPECT_EQ(added.VideoPreset, c.Preset) << c.Key;
  }
}

} // namespace

namespace {

namespace fs = std::filesystem;

// Output names next to inputs: a name that is an input (however written)
// moves to the first "_k" that is neither an input nor an existing file; any
// other name stays, existing or not (overwriting is the user's choice).
TEST(OutputClearOfInputs, NeverTheNameOfAnInput) {
  const fs::path dir = fs::temp_directory_path() / ("zv-names-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const auto make = [&](const char *AName) { std::ofstream(dir / AName) << "media"; };
  make("a.mp4");
  make("b.mp4");
  make("b_1.mp4");
  make("c.mp4");
  make("old.mp3");
  make("noext");
  fs::create_hard_link(dir / "c.mp4", dir / "sub" / "c.mp4");
  const std::string d = dir.string();
  const std::vector<std::string> inputs = {d + "/a.mp4", d + "/b.mp4", d + "/c.mp4", d + "/a_1.mp4", d + "/noext"};
  const struct {
    std::string Output, Want;
  } cases[] = {
      {d + "/a.mp4", d + "/a_2.mp4"},          // a_1.mp4 is an input too (not yet on disk)
      {d + "/./b.mp4", d + "/./b_2.mp4"},      // b_1.mp4 exists
      {d + "/sub/c.mp4", d + "/sub/c_1.mp4"},  // a hard link of an input
      {d + "/sub/../c.mp4", d + "/sub/../c_1.mp4"},
      {d + "/noext", d + "/noext_1"},
      {d + "/old.mp3", d + "/old.mp3"},        // exists, but no input
      {d + "/new.mp3", d + "/new.mp3"},
  };
  // A batch's identities taken once, with the file being added apart,
  // answer alike.
  const TFileIdentities identities(std::vector<std::string>(inputs.begin(), inputs.end() - 1));
  for (const auto &c : cases) {
    EXPECT_EQ(OutputClearOfInputs(c.Output, inputs), c.Want) << c.Output;
    EXPECT_EQ(OutputClearOfInputs(c.Output, identities, inputs.back()), c.Want) << c.Output;
  }
  fs::remove_all(dir);
}

TEST(FailureReason, ASentenceInTheUsersTermsBeforeTheMessage) {
  const struct {
    const char *Message, *English, *Chinese;
  } cases[] = {
      {"Output file #0 does not contain any stream",
       "The file holds no stream this format can take (no sound for a sound format, neither picture nor sound for a "
       "video format).",
       "该文件中没有这种输出格式可以使用的音频或视频。"},
      {"x.txt: Invalid data found when processing input", "The file is damaged or is not a sound or video file.",
       "该文件已损坏，或者不是音频或视频文件。"},
      {"Output file \"a.mp4\" is the same file as the input \"a.mp4\"; it would be overwritten",
       "The output would be written over an input file, so the input was left as it is.",
       "输出文件与输入文件是同一个文件，为保护输入文件，没有进行转换。"},
      {"Error while opening encoder for output stream #0.0 (Audio) - maybe incorrect parameters",
       "The format's encoder does not accept this file's sound or picture settings.",
       "该格式的编码器不接受这个文件的音频或视频参数。"},
      {"Something nobody foresaw", "The file could not be converted.", "该文件无法转换。"},
  };
  for (const auto &c : cases) {
    const TFailureReason r = FailureReasonOf(c.Message);
    EXPECT_EQ(r.English, c.English) << c.Message;
    EXPECT_EQ(r.Chinese, c.Chinese) << c.Message;
    EXPECT_EQ(ExplainedFailure(c.Message), std::string(c.English) + " (" + c.Message + ")");
  }
  EXPECT_EQ(ExplainedFailure(""), "The file could not be converted.");
}

} // namespace

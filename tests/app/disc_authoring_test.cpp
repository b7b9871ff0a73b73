// The disc formats into the discs' own authoring tools: a short clip of
// another norm's size, rate and sample rate (640x480, 30 fps, 44.1 kHz)
// converted into each DVD, SVCD and VCD format must come out as the PAL
// disc wants it and be taken by dvdauthor or vcdimager without a warning.
#include "tests/app/stream_facts.h"

#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TToolRun {
  int ExitCode = -1;
  std::string Output; // stdout and stderr together
};

// Runs a shell command line; its output is kept for the failure message.
TToolRun RunTool(const std::string &ACommand) {
  TToolRun run;
  FILE *pipe = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (!pipe)
    return run;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.Output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quoted(const std::string &AText) { return "'" + AText + "'"; }

class DiscAuthoring : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
  }
  void SetUp() override {
    Root = fs::temp_directory_path() / ("zv-discs-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    Clip = Fixture({"ntsc_like_3s.avi", "testsrc=size=640x480:rate=30:duration=2.5",
                    "sine=frequency=440:sample_rate=44100:duration=2.5"});
  }
  void TearDown() override {
    if (!HasFailure())
      fs::remove_all(Root);
  }
  fs::path Root;
  std::string Clip;
};

struct TDisc {
  int32_t Key;
  const char *Kind; // "dvd", "svcd", "vcd"
  const char *VideoCodec, *AudioCodec;
  int32_t Width, Height, SampleRate;
  int64_t AudioBitRate; // the stream's, when the disc fixes it; 0 otherwise
};

constexpr TDisc Discs[] = {
    {111, "dvd", "mpeg2video", "ac3", 720, 576, 48000, 448000},
    {1408, "dvd", "mpeg2video", "ac3", 720, 576, 48000, 448000},
    {112, "svcd", "mpeg2video", "mp2", 480, 576, 44100, 224000},
    {1409, "svcd", "mpeg2video", "mp2", 480, 576, 44100, 224000},
    {113, "vcd", "mpeg1video", "mp2", 352, 288, 44100, 224000},
    {1410, "vcd", "mpeg1video", "mp2", 352, 288, 44100, 224000},
};

// The authoring tool's run over one converted file: a whole DVD-Video
// folder, or a CD image with its cue sheet.
TToolRun Author(const TDisc &ADisc, const std::string &AFile, const fs::path &AWork) {
  fs::create_directories(AWork);
  if (std::string(ADisc.Kind) == "dvd") {
    const std::string dir = Quoted((AWork / "dvd").string());
    TToolRun title = RunTool("VIDEO_FORMAT=PAL dvdauthor -o " + dir + " -t " + Quoted(AFile));
    if (title.ExitCode != 0)
      return title;
    TToolRun table = RunTool("VIDEO_FORMAT=PAL dvdauthor -o " + dir + " -T");
    table.Output = title.Output + table.Output;
    return table;
  }
  return RunTool("vcdimager -t " + std::string(std::string(ADisc.Kind) == "vcd" ? "vcd2" : ADisc.Kind) + " -c " + Quoted((AWork / "disc.cue").string()) +
                 " -b " + Quoted((AWork / "disc.bin").string()) + " " + Quoted(AFile));
}

// dvdauthor says "WARN:", vcdimager "++ WARN:".
bool Warns(const std::string &AOutput) { return AOutput.find("WARN") != std::string::npos; }

TEST_F(DiscAuthoring, EveryDiscFormatAuthorsWithItsNormsValues) {
  for (const TDisc &disc : Discs) {
    SCOPED_TRACE(std::to_string(disc.Key) + " " + disc.Kind);
    const fs::path folder = Root / std::to_string(disc.Key);
    const TConversion c = ConvertInto(disc.Key, PresetListsOf(disc.Key).ShownTexts(), Clip, folder.string());
    ASSERT_TRUE(c.Converted) << c.Message;
    const TStreamFacts f = StreamFactsOf(c.Output);
    ASSERT_TRUE(f.Loaded) << f.Error;
    EXPECT_EQ(f.VideoCodec, disc.VideoCodec);
    EXPECT_EQ(f.AudioCodec, disc.AudioCodec);
    EXPECT_EQ(f.Width, disc.Width);
    EXPECT_EQ(f.Height, disc.Height);
    EXPECT_DOUBLE_EQ(f.FrameRate, 25.0);
    EXPECT_EQ(f.SampleRate, disc.SampleRate);
    EXPECT_EQ(f.Channels, 2);
    EXPECT_EQ(f.AudioBitRate, disc.AudioBitRate);
    if (std::string(disc.Kind) == "vcd") {
      EXPECT_EQ(f.VideoBitRate, 1150000);
    }
    const TToolRun tool = Author(disc, c.Output, folder / "disc");
    EXPECT_EQ(tool.ExitCode, 0) << tool.Output;
    EXPECT_FALSE(Warns(tool.Output)) << tool.Output;
  }
}

// A user's choice among the values a disc's lists offer still makes a disc:
// the first entry of every list (the smallest picture and the lowest rates
// where the list has more than one) is taken by the authoring tool too.
TEST_F(DiscAuthoring, ChoicesTheListsOfferStillAuthor) {
  for (const TDisc &disc : {Discs[0], Discs[2]}) {
    SCOPED_TRACE(std::to_string(disc.Key) + " " + disc.Kind);
    TPresetLists lists = PresetListsOf(disc.Key);
    std::array<std::string, PresetKindCount> shown;
    for (int32_t k = 0; k < PresetKindCount; ++k) {
      const TPresetList &list = lists[static_cast<TPresetKind>(k)];
      // The last entry of a size list is the smallest picture.
      shown[k] = k == pkResolution ? list.Entries.back() : list.Entries.front();
    }
    const fs::path folder = Root / ("choice-" + std::to_string(disc.Key));
    const TConversion c = ConvertInto(disc.Key, shown, Clip, folder.string());
    ASSERT_TRUE(c.Converted) << c.Message;
    const TStreamFacts f = StreamFactsOf(c.Output);
    EXPECT_EQ(std::to_string(f.Width) + "*" + std::to_string(f.Height), shown[pkResolution]);
    EXPECT_EQ(std::to_string(f.AudioBitRate / 1000) + " kbps", shown[pkAudioBitrate]);
    const TToolRun tool = Author(disc, c.Output, folder / "disc");
    EXPECT_EQ(tool.ExitCode, 0) << tool.Output;
    EXPECT_FALSE(Warns(tool.Output)) << tool.Output;
  }
}

// The picture keeps its shape on every disc: a light picture that fills
// its source's frame is measured in the decoded output, where it shows on
// black bars, times the frame's pixel shape. The frame itself is shown 4:3
// or 16:9 exactly (a VCD 4:3 only): with the scaling left at its default
// the one nearer the source, with the other one picked that one, the
// picture then between bars on its sides or above and below.
TEST_F(DiscAuthoring, PicturesKeepTheirShapeInEveryDiscFrame) {
  const struct {
    const char *Name;
    int32_t Width, Height;
    bool Wide; // 16:9 is the nearer disc shape
  } sources[] = {
      {"4x3", 640, 480, false}, {"16x9", 1280, 720, true}, {"1.36", 544, 400, false}, {"9x16", 360, 640, false}};
  const std::string narrow = "普通视频4:3模式", wide = "宽屏视频16:9模式";
  for (const int32_t key : {111, 112, 113, 1408}) {
    const bool vcd = key == 113;
    for (const auto &source : sources) {
      const std::string clip = Fixture({std::string("light_") + source.Name + ".avi",
                                        "color=c=0xE0E0E0:size=" + std::to_string(source.Width) + "x" +
                                            std::to_string(source.Height) + ":rate=25:duration=1",
                                        "sine=frequency=440:sample_rate=48000:duration=1"});
      const double shape = static_cast<double>(source.Width) / source.Height;
      // The default, then (where the disc has two shapes) the other shape.
      for (const bool other : {false, true}) {
        if (other && vcd)
          continue;
        const TPresetLists lists = PresetListsOf(key);
        std::array<std::string, PresetKindCount> shown = lists.ShownTexts();
        const bool wideFrame = !vcd && source.Wide != other;
        if (other)
          shown[pkScaling] = wideFrame ? wide : narrow;
        const std::string trace = std::to_string(key) + " " + source.Name + " " + shown[pkScaling];
        SCOPED_TRACE(trace);
        const TConversion c =
            ConvertInto(key, shown, clip, (Root / ("shape-" + std::to_string(key) + "-" + source.Name +
                                                   (other ? "-other" : "")))
                                              .string());
        ASSERT_TRUE(c.Converted) << c.Message;
        const TPictureShape out = PictureShapeOf(c.Output);
        ASSERT_TRUE(out.Decoded);
        EXPECT_EQ(out.Width, vcd ? 352 : key == 112 ? 480 : 720);
        EXPECT_EQ(out.Height, vcd ? 288 : 576);
        // MPEG-1 states the pixel shape from a table of its own: 4:3 PAL is
        // 0.1 % off there.
        EXPECT_NEAR(out.FrameAspect(), wideFrame ? 16.0 / 9 : 4.0 / 3, vcd ? 0.005 : 1e-9);
        EXPECT_NEAR(out.ContentAspect() / shape, 1.0, 0.03)
            << out.ContentWidth << "x" << out.ContentHeight << " of " << out.Width << "x" << out.Height;
        std::printf("%s: frame %dx%d shown %.4f, content %dx%d shown %.4f (source %.4f, %+.2f %%)\n", trace.c_str(),
                    out.Width, out.Height, out.FrameAspect(), out.ContentWidth, out.ContentHeight,
                    out.ContentAspect(), shape, 100 * (out.ContentAspect() / shape - 1));
      }
    }
  }
}

} // namespace

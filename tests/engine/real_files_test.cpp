// Files as phones, music libraries and broadcasts make them: pictures stored
// lying down with a display matrix, covers in music files, interlaced
// fields. Each converted file is decoded and looked at: where the flash
// is, which streams there are, how combed the pictures are.
#include "tests/engine/conversion_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/real_media.h"

#include "engine/source_traits.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

// 160x96 pictures stored as the camera saw them, the flash over the stored
// top-left quarter at 0.5 s, with a tone burst at the same time.
std::string TurnedClip(int ADegrees, bool AMirror) {
  const std::string name =
      "turned_" + std::to_string(ADegrees) + (AMirror ? "_mirrored" : "") + ".mp4";
  return MakeMedia({name,
                    {{"video", FlashVideo(160, 96, "25", 1.0, 0.5), "libx264", {{"preset", "ultrafast"}}, 0, 2,
                      TurnMatrix(ADegrees, AMirror)},
                     {"audio", BurstAudio(44100, 1.0, 0.5), "aac"}}});
}

struct TTurnCase {
  int Degrees;
  bool Mirror;
  TSteps Options;       // besides the codecs
  int Width, Height;    // of the converted pictures
  double FlashX, FlashY; // where the stored top-left quarter is seen (its middle)
};

class Upright : public ConversionTest, public ::testing::WithParamInterface<TTurnCase> {};

// A clip whose display matrix says how to show it comes out as it is meant
// to be seen, at the upright size (or the asked one), with no turn left for
// the player to do again.
TEST_P(Upright, ReencodedPicturesAreTurnedBeforeScaling) {
  const TTurnCase &c = GetParam();
  const std::string output = Out("upright.mp4");
  TSteps steps = {{"<in>", TurnedClip(c.Degrees, c.Mirror)}, {"vcodec", "mpeg4"}, {"acodec", "aac"}};
  steps.insert(steps.end(), c.Options.begin(), c.Options.end());
  steps.push_back({"<out>", output});
  Setup(steps);
  Run();
  ASSERT_TRUE(Engine->Finished());
  const TDecodedFacts out = DecodeFacts(output);
  ASSERT_TRUE(out.Error.empty()) << out.Error;
  const TStreamFacts *video = out.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->Width, c.Width);
  EXPECT_EQ(video->Height, c.Height);
  EXPECT_FALSE(video->HasDisplayMatrix);
  EXPECT_NEAR(out.FlashX, c.FlashX, 0.05);
  EXPECT_NEAR(out.FlashY, c.FlashY, 0.05);
  EXPECT_NEAR(out.FlashAt, 0.5, 0.05);
  EXPECT_NEAR(out.FlashAt, out.BurstAt, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    DisplayMatrix, Upright,
    ::testing::Values(TTurnCase{90, false, {}, 96, 160, 0.75, 0.25},   // a phone held upright
                      TTurnCase{180, false, {}, 160, 96, 0.75, 0.75},  // upside down
                      TTurnCase{270, false, {}, 96, 160, 0.25, 0.75},  // held the other way
                      TTurnCase{0, true, {}, 160, 96, 0.75, 0.25},     // a front camera's mirror
                      TTurnCase{90, true, {}, 96, 160, 0.75, 0.75},    // mirrored and turned
                      // The format's size is for the upright picture.
                      TTurnCase{90, false, {{"s", "48x80"}}, 48, 80, 0.75, 0.25},
                      // Crop bands are measured on the upright picture too: the
                      // bottom half goes, the flash fills the top-right half.
                      TTurnCase{90, false, {{"cropbottom", "80"}}, 96, 80, 0.75, 0.5},
                      // A user's filter comes after the turn, and a deinterlacer
                      // in the graph leaves every picture at its time.
                      TTurnCase{90, false, {{"vf", "hflip"}}, 96, 160, 0.25, 0.25},
                      TTurnCase{0, false, {{"vf", "yadif"}}, 160, 96, 0.25, 0.25},
                      // A lying frame of fixed size and aspect: the upright
                      // picture (116x192) stands in its middle between bars,
                      // not stretched across it (the flash would be at 0.75).
                      TTurnCase{90, false, {{"s", "320x192"}, {"aspect", "5:3"}}, 320, 192, 0.59, 0.25},
                      // A lying picture without a turn into a frame asked to
                      // stand: 96x58 between bars above and below.
                      TTurnCase{0, false, {{"s", "96x160"}, {"aspect", "3:5"}}, 96, 160, 0.25, 0.40}),
    [](const ::testing::TestParamInfo<TTurnCase> &AInfo) {
      const TTurnCase &c = AInfo.param;
      return std::to_string(c.Degrees) + (c.Mirror ? "Mirrored" : "") + (c.Options.empty() ? "" : "WithOption") +
             std::to_string(AInfo.index);
    });

// Where a picture goes in a frame of fixed size: filled when both stand the
// same way, between bars (sizes and offsets even) when they do not.
TEST(FitInFrame, BarsOnlyWhenPictureAndFrameStandDifferently) {
  struct TCase {
    int Width, Height;
    AVRational Sar;
    int FrameWidth, FrameHeight;
    AVRational FrameSar;
    TFitInFrame Expected;
  };
  const TCase cases[] = {
      {720, 1280, {1, 1}, 1280, 720, {1, 1}, {true, 406, 720, 436, 0, {1, 1}}}, // a phone clip into 720p
      {1280, 720, {1, 1}, 720, 1280, {1, 1}, {true, 720, 406, 0, 436, {1, 1}}}, // and the other way
      // No aspect asked: the frame took the picture's shape, but its pixels are square.
      {720, 1280, {1, 1}, 1280, 720, {81, 256}, {true, 406, 720, 436, 0, {1, 1}}},
      // A disc's anamorphic frame shown as the picture is: filled.
      {640, 480, {1, 1}, 480, 576, {8, 5}, {}},
      {720, 576, {16, 15}, 352, 576, {24, 11}, {}},
      {96, 160, {0, 1}, 320, 192, {1, 1}, {true, 116, 192, 102, 0, {1, 1}}},    // unknown SAR counts as square
      {640, 480, {1, 1}, 1280, 720, {1, 1}, {}},                                // 4:3 into 16:9: filled
      {720, 1280, {1, 1}, 360, 640, {1, 1}, {}},                                // both upright
      {720, 720, {1, 1}, 1280, 720, {1, 1}, {}},                                // square stands neither way
      // Anamorphic: 720x576 shown 16:9 is lying, 480x480 shown 9:16 stands.
      {480, 480, {9, 16}, 720, 576, {64, 45}, {true, 228, 576, 246, 0, {64, 45}}},
      {0, 0, {1, 1}, 1280, 720, {1, 1}, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " into " + std::to_string(c.FrameWidth) +
                 "x" + std::to_string(c.FrameHeight));
    const TFitInFrame fit = FitInFrame(c.Width, c.Height, c.Sar, c.FrameWidth, c.FrameHeight, c.FrameSar);
    EXPECT_EQ(fit.Bars, c.Expected.Bars);
    if (!c.Expected.Bars)
      continue;
    EXPECT_EQ(fit.Width, c.Expected.Width);
    EXPECT_EQ(fit.Height, c.Expected.Height);
    EXPECT_EQ(fit.X, c.Expected.X);
    EXPECT_EQ(fit.Y, c.Expected.Y);
    EXPECT_EQ(av_cmp_q(fit.Sar, c.Expected.Sar), 0);
  }
}

// A disc's frame, whose pixel shape is fixed: every picture keeps its shape,
// between bars wherever the two shapes differ by more than 1 %, heights and
// vertical offsets in steps of 4 lines (whole lines of each field's chroma).
TEST(FitInFrame, DiscFramesKeepEveryPicturesShape) {
  struct TCase {
    int Width, Height;
    AVRational FrameSar;
    int FitWidth, FitHeight, X, Y;
  } cases[] = {
      {640, 480, {16, 15}, 720, 576, 0, 0},   // 4:3 into 4:3
      {640, 480, {64, 45}, 540, 576, 90, 0},  // 4:3 into 16:9: pillar box
      {1280, 720, {16, 15}, 720, 432, 0, 72}, // 16:9 into 4:3: letter box
      {360, 640, {16, 15}, 304, 576, 208, 0}, // portrait
      {544, 400, {16, 15}, 720, 564, 0, 4},   // 1.36:1, 2 % wider than 4:3
      {1340, 1000, {16, 15}, 720, 576, 0, 0}, // 1.34:1, within 1 %: filled
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " SAR " + std::to_string(c.FrameSar.num));
    const TFitInFrame fit = FitInFrame(c.Width, c.Height, {1, 1}, 720, 576, c.FrameSar, true);
    EXPECT_TRUE(fit.Bars);
    EXPECT_EQ(fit.Width, c.FitWidth);
    EXPECT_EQ(fit.Height, c.FitHeight);
    EXPECT_EQ(fit.X, c.X);
    EXPECT_EQ(fit.Y, c.Y);
    EXPECT_EQ(av_cmp_q(fit.Sar, c.FrameSar), 0);
  }

  // The frame's shape: the nearer of 4:3 and 16:9 (the one leaving less to
  // bars; they part at 1.54:1), a VCD's always 4:3.
  AVOutputFormat dvd{}, vcd{}, mp4{};
  dvd.name = "dvd";
  vcd.name = "vcd";
  mp4.name = "mp4";
  const struct {
    const AVOutputFormat *Format;
    double Aspect;
    AVRational Expected;
  } shapes[] = {{&dvd, 4.0 / 3, {4, 3}}, {&dvd, 1.36, {4, 3}},     {&dvd, 1.53, {4, 3}},
                {&dvd, 1.55, {16, 9}},   {&dvd, 2.35, {16, 9}},    {&dvd, 9.0 / 16, {4, 3}},
                {&dvd, 0, {4, 3}},       {&vcd, 16.0 / 9, {4, 3}}, {&mp4, 16.0 / 9, {4, 3}}};
  for (const auto &s : shapes) {
    SCOPED_TRACE(std::string(s.Format->name) + " " + std::to_string(s.Aspect));
    EXPECT_EQ(av_cmp_q(DiscDisplayAspect(s.Format, s.Aspect), s.Expected), 0);
  }
  EXPECT_TRUE(IsDiscFormat(&dvd));
  EXPECT_FALSE(IsDiscFormat(&mp4));
}

using RealFiles = ConversionTest;

// Copying the stream leaves the stored pictures alone; the matrix goes
// along so players still turn them.
TEST_F(RealFiles, StreamCopyKeepsTheDisplayMatrix) {
  const std::string output = Out("copy.mp4");
  Setup({{"<in>", TurnedClip(90, false)}, {"vcodec", "copy"}, {"acodec", "copy"}, {"<out>", output}});
  Run();
  ASSERT_TRUE(Engine->Finished());
  const TDecodedFacts out = DecodeFacts(output);
  ASSERT_TRUE(out.Error.empty()) << out.Error;
  const TStreamFacts *video = out.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->HasDisplayMatrix);
  EXPECT_EQ(video->Width, 160);
  EXPECT_EQ(video->Height, 96);
}

// A recorder that changed its picture size: 1 s at 320x240, then 1 s at
// 160x120 of the test picture, one MPEG-1 stream after the other.
std::string ChangingSize() {
  const std::string first = Fixture({"size_a.m1v", "testsrc=size=320x240:rate=25:duration=1", "", "mpeg1video"});
  const std::string second = Fixture({"size_b.m1v", "testsrc=size=160x120:rate=25:duration=1", "", "mpeg1video"});
  const std::string joined = first.substr(0, first.rfind('/') + 1) + "size_change_filtered.m1v";
  if (!std::ifstream(joined)) {
    std::ofstream out(joined + ".part", std::ios::binary);
    for (const std::string &part : {first, second})
      out << std::ifstream(part, std::ios::binary).rdbuf();
    out.close();
    std::rename((joined + ".part").c_str(), joined.c_str());
  }
  return joined;
}

struct TSizeChangeCase {
  const char *Name;
  TSteps Options;
  int Width, Height;
};

class FilteredSizeChange : public ConversionTest, public ::testing::WithParamInterface<TSizeChangeCase> {};

// Through a filter graph as without one: the graph is made anew for the new
// size, the output keeps its size and the later pictures are the whole test
// picture scaled (the same colours where the first part had them at the
// same moment).
TEST_P(FilteredSizeChange, GraphIsRebuiltAndTheOutputKeepsItsSize) {
  const TSizeChangeCase &c = GetParam();
  const std::string output = Out("filtered.avi");
  TSteps steps = {{"<in>", ChangingSize()}, {"vcodec", "ffv1"}};
  steps.insert(steps.end(), c.Options.begin(), c.Options.end());
  steps.push_back({"<out>", output});
  Setup(steps);
  Run();
  ASSERT_TRUE(Engine->Finished());
  EXPECT_TRUE(Logged("Input Stream #0.0 frame size changed to 160x120, yuv420p"));
  const std::vector<TBitmap> pictures = DecodePictures(output);
  ASSERT_GE(pictures.size(), 48u);
  for (const TBitmap &p : pictures) {
    ASSERT_EQ(p.Width(), c.Width);
    ASSERT_EQ(p.Height(), c.Height);
  }
  // The same moment of the test picture in both parts, compared over a grid.
  double difference = 0;
  int points = 0;
  for (int y = 2; y < c.Height; y += 4)
    for (int x = 2; x < c.Width; x += 4, ++points) {
      const TBGR early = PixelAt(pictures[10], x, y), late = PixelAt(pictures[25 + 10], x, y);
      difference += std::abs(early.R - late.R) + std::abs(early.G - late.G) + std::abs(early.B - late.B);
    }
  EXPECT_LT(difference / (3.0 * points), 20.0);
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, FilteredSizeChange,
    ::testing::Values(TSizeChangeCase{"Mirror", {{"vf", "hflip"}}, 320, 240},
                      TSizeChangeCase{"MirrorScaled", {{"vf", "hflip"}, {"s", "80x60"}}, 80, 60},
                      // The bands shrink with the picture: the same part of it is cut off.
                      TSizeChangeCase{"MirrorCropped", {{"vf", "hflip"}, {"croptop", "80"}, {"s", "160x80"}}, 160, 80},
                      TSizeChangeCase{"Deinterlaced", {{"vf", "yadif"}}, 320, 240}),
    [](const ::testing::TestParamInfo<TSizeChangeCase> &AInfo) { return AInfo.param.Name; });

// An MP3 from a music library: 2 s of sound with a JPEG cover.
std::string SongWithCover() {
  return MakeMedia({"song_with_cover.mp3",
                    {{"audio", BurstAudio(44100, 2.0, 1.0), "libmp3lame"},
                     {"cover", "testsrc=size=120x120:rate=1:duration=1", "mjpeg"}},
                    "",
                    {},
                    {{"title", "Song"}}});
}

// The bytes of a file's first cover picture (empty: none).
std::string CoverBytes(const std::string &APath) {
  AVFormatContext *ic = nullptr;
  if (AV.avformat_open_input(&ic, APath.c_str(), nullptr, nullptr) < 0)
    return {};
  std::string bytes;
  for (unsigned s = 0; s < ic->nb_streams && bytes.empty(); ++s)
    if (ic->streams[s]->disposition & AV_DISPOSITION_ATTACHED_PIC)
      bytes.assign(reinterpret_cast<const char *>(ic->streams[s]->attached_pic.data),
                   static_cast<size_t>(ic->streams[s]->attached_pic.size));
  AV.avformat_close_input(&ic);
  return bytes;
}

struct TCoverCase {
  const char *Name;
  TSteps Options; // the output's codecs and options
  const char *Extension;
  int Covers; // covers in the converted file
};

class Covers : public ConversionTest, public ::testing::WithParamInterface<TCoverCase> {};

// A cover never becomes a video stream: the file converts to sound alone,
// and containers that store covers keep the picture as it was.
TEST_P(Covers, CoverIsNoVideoAndStaysWhereItFits) {
  const TCoverCase &c = GetParam();
  const std::string input = SongWithCover();
  ASSERT_EQ(DecodeFacts(input).Count("video", true), 1);
  const std::string output = Out(std::string("out") + c.Extension);
  TSteps steps = {{"<in>", input}};
  steps.insert(steps.end(), c.Options.begin(), c.Options.end());
  steps.push_back({"<out>", output});
  Setup(steps);
  Run();
  ASSERT_TRUE(Engine->Finished());
  const TDecodedFacts out = DecodeFacts(output);
  ASSERT_TRUE(out.Error.empty()) << out.Error;
  EXPECT_EQ(out.Count("video"), 0);
  EXPECT_EQ(out.Count("video", true), c.Covers);
  ASSERT_EQ(out.Count("audio"), 1);
  EXPECT_NEAR(out.First("audio")->Last - out.First("audio")->First, 2.0, 0.1);
  for (const TStreamFacts &s : out.Streams)
    if (s.Cover) {
      EXPECT_EQ(s.Codec, "mjpeg");
      EXPECT_EQ(s.Width, 120);
    }
  // Copied as it was, byte for byte.
  if (c.Covers > 0) {
    const std::string original = CoverBytes(input);
    EXPECT_FALSE(original.empty());
    EXPECT_TRUE(CoverBytes(output) == original);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MusicFiles, Covers,
    ::testing::Values(
        TCoverCase{"Mp3", {{"acodec", "libmp3lame"}, {"vn", "1"}}, ".mp3", 1},
        TCoverCase{"Mp4Video", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, ".mp4", 1},
        TCoverCase{"M4a", {{"acodec", "aac"}, {"vn", "1"}}, ".m4a", 1},
        TCoverCase{"Flac", {{"vn", "1"}}, ".flac", 1},
        // Matroska keeps it as an attached file, which reads back as a cover.
        TCoverCase{"Mkv", {{"vcodec", "mpeg4"}, {"acodec", "libvorbis"}}, ".mkv", 1},
        TCoverCase{"Mka", {{"acodec", "libvorbis"}, {"vn", "1"}}, ".mka", 1},
        // Containers without a place for covers, and covers turned off.
        TCoverCase{"Avi", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, ".avi", 0},
        TCoverCase{"Wav", {{"vn", "1"}}, ".wav", 0},
        TCoverCase{"Mp3WithoutCovers", {{"acodec", "libmp3lame"}, {"vn", "1"}, {"keep_covers", "0"}}, ".mp3", 0}),
    [](const ::testing::TestParamInfo<TCoverCase> &AInfo) { return AInfo.param.Name; });

// 720x576 MPEG-2 at 25 interlaced pictures a second in a transport stream,
// its fields 1/50 s apart: a bar moving fast combs every picture.
std::string InterlacedBroadcast() {
  return MakeMedia({"interlaced_576i.ts",
                    {{"video",
                      "color=c=black:s=720x576:r=50:d=1,format=gray,"
                      "geq=lum='if(between(X,mod(T*1200,640),mod(T*1200,640)+80),235,16)',format=yuv420p,"
                      "tinterlace=mode=interleave_top",
                      "mpeg2video",
                      {{"flags", "+ildct+ilme"}, {"b", "6000000"}, {"field_order", "tt"}}},
                     {"audio", BurstAudio(48000, 1.0, 0.5), "mp2"}}});
}

struct TFieldCase {
  const char *Name;
  TSteps Options;
  const char *Extension;
  bool Combed;
};

class Fields : public ConversionTest, public ::testing::WithParamInterface<TFieldCase> {};

// Fields into a progressive file become one whole picture per frame; a disc
// that keeps fields at the same rate gets them as they are.
TEST_P(Fields, ProgressiveOutputsAreDeinterlaced) {
  const TFieldCase &c = GetParam();
  const std::string input = InterlacedBroadcast();
  const TDecodedFacts in = DecodeFacts(input);
  ASSERT_TRUE(in.Error.empty()) << in.Error;
  ASSERT_GT(in.Combing, 2.0) << "the fixture shows no combing";
  const std::string output = Out(std::string("out") + c.Extension);
  TSteps steps = {{"<in>", input}};
  steps.insert(steps.end(), c.Options.begin(), c.Options.end());
  steps.push_back({"<out>", output});
  Setup(steps);
  Run();
  ASSERT_TRUE(Engine->Finished());
  const TDecodedFacts out = DecodeFacts(output);
  ASSERT_TRUE(out.Error.empty()) << out.Error;
  const TStreamFacts *video = out.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->Frames, in.First("video")->Frames); // one picture per frame, none doubled
  std::cout << "combed pixels: " << in.Combing << " % in the source, " << out.Combing << " % converted\n";
  if (c.Combed)
    EXPECT_GT(out.Combing, 2.0);
  else
    EXPECT_LT(out.Combing, 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Broadcast, Fields,
    ::testing::Values(TFieldCase{"Mp4", {{"vcodec", "mpeg4"}, {"b", "4000000"}, {"acodec", "aac"}}, ".mp4", false},
                      TFieldCase{"Dvd", {{"target", "pal-dvd"}}, ".mpg", true},
                      TFieldCase{"FieldCodingAsked",
                                 {{"vcodec", "mpeg2video"}, {"flags", "+ildct+ilme"}, {"b", "6000000"}},
                                 ".mkv",
                                 true}),
    [](const ::testing::TestParamInfo<TFieldCase> &AInfo) { return AInfo.param.Name; });

} // namespace

// Files as phones, music libraries and broadcasts make them: pictures stored
// lying down with a display matrix, covers in music files, interlaced
// fields. Each converted file is decoded and looked at: where the flash
// is, which streams there are, how combed the pictures are.
#include "tests/engine/conversion_support.h"
#include "tests/support/real_media.h"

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
                      TTurnCase{0, false, {{"vf", "yadif"}}, 160, 96, 0.25, 0.25}),
    [](const ::testing::TestParamInfo<TTurnCase> &AInfo) {
      const TTurnCase &c = AInfo.param;
      return std::to_string(c.Degrees) + (c.Mirror ? "Mirrored" : "") + (c.Options.empty() ? "" : "WithOption") +
             std::to_string(AInfo.index);
    });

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

// An MP3 from a music library: 2 s of sound with a JPEG cover.
std::string SongWithCover() {
  return MakeMedia({"song_with_cover.mp3",
                    {{"audio", BurstAudio(44100, 2.0, 1.0), "libmp3lame"},
                     {"cover", "testsrc=size=120x120:rate=1:duration=1", "mjpeg"}},
                    "",
                    {},
                    {{"title", "Song"}}});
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
}

INSTANTIATE_TEST_SUITE_P(
    MusicFiles, Covers,
    ::testing::Values(
        TCoverCase{"Mp3", {{"acodec", "libmp3lame"}, {"vn", "1"}}, ".mp3", 1},
        TCoverCase{"Mp4Video", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, ".mp4", 1},
        TCoverCase{"M4a", {{"acodec", "aac"}, {"vn", "1"}}, ".m4a", 1},
        TCoverCase{"Flac", {{"vn", "1"}}, ".flac", 1},
        // Containers without a place for covers (Matroska's attachments are
        // not made from pictures), and covers turned off.
        TCoverCase{"Mkv", {{"vcodec", "mpeg4"}, {"acodec", "libvorbis"}}, ".mkv", 0},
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
